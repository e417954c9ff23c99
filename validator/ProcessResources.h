// SPDX-License-Identifier: GPL-2.0-or-later
// What the running process holds, for checking that repeated work does not grow it.
#pragma once

#include <cstddef>

namespace qz::validator {

struct ProcessResources {
  size_t resident_bytes = 0;  // memory in use
  size_t handles = 0;         // open file descriptors, or Windows handles
};

ProcessResources CurrentResources();

}  // namespace qz::validator
