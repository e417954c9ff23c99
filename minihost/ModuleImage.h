// Whether a file holds a whole module of the platform's kind, checked from its headers before the
// loader maps it: a file cut short would be mapped past its end, and touching those pages kills
// the process (SIGBUS) instead of failing the load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace minihost {

// The kinds of module file the minihost checks: ELF shared objects (Linux) and PE DLLs (Windows).
enum class ModuleKind { kElf, kPe };

// The kind this platform loads.
ModuleKind PlatformModuleKind();

// Why the file whose first bytes are `head` and whose size is `file_size` is not a whole module of
// `kind` for this platform's word size, or empty when it is one: its header, its table of
// program headers or sections, and every segment or section the loader maps lie within the file.
// `head` must hold the file's first min(file_size, kModuleHeadBytes) bytes.
std::string ModuleImageProblem(ModuleKind kind, const std::vector<uint8_t>& head,
                               uint64_t file_size);

// How many of a module's first bytes the check reads: every header table of a real module lies
// within them, and one that does not is refused.
inline constexpr size_t kModuleHeadBytes = 1 << 20;

}  // namespace minihost
