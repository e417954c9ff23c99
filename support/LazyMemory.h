// SPDX-License-Identifier: GPL-2.0-or-later
// Lazily committed memory: an anonymous mapping of which only the pages written cost memory, for
// worlds whose rows lie far apart. The platform difference stays in LazyMemory_<platform>.cpp.
#pragma once

#include <cstddef>

namespace qz::support {

// `bytes` of zeroed memory that is committed page by page as it is first written; throws
// std::bad_alloc when the address space cannot be had.
void* MapLazily(size_t bytes);
// Returns a mapping of MapLazily with the size it was made with.
void UnmapLazily(void* memory, size_t bytes);

}  // namespace qz::support
