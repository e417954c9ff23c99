// SPDX-License-Identifier: GPL-2.0-or-later
// Lazily committed memory on Windows: committed pages get physical memory only when first touched.
#include <windows.h>

#include <new>

#include "LazyMemory.h"

namespace qz::support {

void* MapLazily(size_t bytes) {
  void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void UnmapLazily(void* memory, size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace qz::support
