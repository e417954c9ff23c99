// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a file holds a whole module of the platform's kind, checked from its headers before the
// loader maps it: a file cut short would be mapped past its end, and touching those pages kills
// the process (SIGBUS) instead of failing the load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qz::minihost {

// The kinds of module file the minihost checks: ELF shared objects (Linux) and PE DLLs (Windows).
enum class ModuleKind { kElf, kPe };

// The kind this platform loads.
ModuleKind PlatformModuleKind();

// Reads `bytes` bytes of the file at `offset`; false when the file ends first.
using ModuleBytesFn = std::function<bool(uint64_t offset, void* data, size_t bytes)>;

// Why the file of `file_size` bytes that `read_at` reads is not a whole module of `kind` for this
// platform's word size, or empty when it is one: its header, its tables of segments, sections
// and symbols, and every segment or section the loader maps lie within the file.
std::string ModuleImageProblem(ModuleKind kind, const ModuleBytesFn& read_at, uint64_t file_size);

}  // namespace qz::minihost
