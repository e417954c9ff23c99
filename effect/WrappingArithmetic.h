// SPDX-License-Identifier: GPL-2.0-or-later
// 32-bit integer arithmetic as two's-complement hardware does it: results wrap instead of
// overflowing, which C++ leaves undefined for signed integers.
#pragma once

#include <cstdint>

namespace qz::effect {

inline int32_t WrappingMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t WrappingSubtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace qz::effect
