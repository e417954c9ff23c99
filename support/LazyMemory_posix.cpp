// SPDX-License-Identifier: GPL-2.0-or-later
// Lazily committed memory on POSIX: a private anonymous mapping, reserved without swap.
#include <sys/mman.h>

#include <new>

#include "LazyMemory.h"

namespace qz::support {

void* MapLazily(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

void UnmapLazily(void* memory, size_t bytes) { munmap(memory, bytes); }

}  // namespace qz::support
