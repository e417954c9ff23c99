// SPDX-License-Identifier: GPL-2.0-or-later
// Thresholds: what one frame's threshold rule needs at every pixel, from the 16.16 threshold and
// invert. Filled once per frame, then only read.
#pragma once

#include <cstdint>

namespace qz::effect {

struct Thresholds {
  int32_t threshold;  // integer threshold on the depth's scale, times 385 for luminance
  uint32_t mask8;     // 0xFFFFFFFF normally, 0 inverted
  uint16_t high16;    // 32768 normally, 0 inverted
  uint16_t low16;     // 0 normally, 32768 inverted
  float thresholdF;   // threshold on the float scale, times 385 for luminance
  float highF;        // 1.0 normally, 0.0 inverted
  float lowF;         // 0.0 normally, 1.0 inverted
};

// The integer scales of the depths' thresholds: 8-bit, 16-bit (the host's 0..32768, one above
// white so that 1.0 puts white below), and none for float, which has only the float threshold.
inline constexpr int32_t kScale8 = 256;
inline constexpr int32_t kScale16 = 32769;
inline constexpr int32_t kNoIntegerScale = 0;

// The thresholds for threshold t (the parameter's value, 0 to 1, i.e. its 16.16 value / 65536)
// on the integer scale `scale`.
Thresholds MakeThresholds(double t, int32_t scale, bool invert, bool luminance);

}  // namespace qz::effect
