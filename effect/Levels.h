// SPDX-License-Identifier: GPL-2.0-or-later
// Levels8, Levels16, LevelsFloat: at each depth, whether a measure is below the threshold and the
// low or high value that a pixel takes. A mask is all ones when a measure is below and zero
// otherwise; each integer depth turns it into the low or the high value without a branch.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "Thresholds.h"
#include "WrappingArithmetic.h"

namespace qz::effect {

// A pixel with red, green and blue at `level` and alpha as given.
template <typename Pixel, typename Sample>
Pixel GreyPixel(Sample level, Sample alpha) {
  Pixel p;
  p.red = p.green = p.blue = level;
  p.alpha = alpha;
  return p;
}

struct Levels8 {
  using Sample = uint8_t;
  using Measure = int32_t;
  static constexpr int32_t kScale = kScale8;

  // m - threshold in wrapping 32-bit arithmetic, its sign spread over all 32 bits.
  static uint32_t Below(const Thresholds& s, Measure m) {
    return static_cast<uint32_t>(WrappingSubtract(m, s.threshold) >> 31);
  }
  static uint32_t ChannelBelow(const Thresholds& s, Sample c) { return Below(s, c); }
  // Each byte of mask XOR mask8 is the low or the high value.
  static Sample Level(const Thresholds& s, uint32_t mask) {
    return static_cast<Sample>(mask ^ s.mask8);
  }
  // Red, green and blue at the level, alpha as given: the word mask XOR mask8 over the whole
  // pixel with alpha's byte put back (both targets are little-endian).
  template <typename Pixel>
  static Pixel Grey(const Thresholds& s, uint32_t mask, Sample alpha) {
    static_assert(sizeof(Pixel) == 4);
    constexpr int kAlphaShift = 8 * offsetof(Pixel, alpha);
    return std::bit_cast<Pixel>(((mask ^ s.mask8) & ~(0xFFu << kAlphaShift)) |
                                (uint32_t{alpha} << kAlphaShift));
  }
};

struct Levels16 {
  using Sample = uint16_t;
  using Measure = int32_t;
  static constexpr int32_t kScale = kScale16;

  static uint32_t Below(const Thresholds& s, Measure m) { return Levels8::Below(s, m); }
  static uint32_t ChannelBelow(const Thresholds& s, Sample c) { return Below(s, c); }
  static Sample Level(const Thresholds& s, uint32_t mask) {
    return static_cast<Sample>(s.high16 ^ ((s.high16 ^ s.low16) & mask));
  }
  template <typename Pixel>
  static Pixel Grey(const Thresholds& s, uint32_t mask, Sample alpha) {
    return GreyPixel<Pixel>(Level(s, mask), alpha);
  }
};

// Float pixels take their levels in SSE2 registers (PixelFloat.h, BlockFloat.h).
struct LevelsFloat {
  using Sample = float;
  using Measure = float;
  static constexpr int32_t kScale = kNoIntegerScale;
};

// The levels of a sample type.
template <typename Sample> struct LevelsOf;
template <> struct LevelsOf<uint8_t> { using Type = Levels8; };
template <> struct LevelsOf<uint16_t> { using Type = Levels16; };
template <> struct LevelsOf<float> { using Type = LevelsFloat; };

}  // namespace qz::effect
