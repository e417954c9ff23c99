// SPDX-License-Identifier: GPL-2.0-or-later
// The thresholds of one frame on the integer and float scales.
#include "Thresholds.h"

#include <cmath>

#include "Measures.h"
#include "WrappingArithmetic.h"

namespace qz::effect {

namespace {
// 32769/32768: at the parameter's maximum of 1.0 even a float white of 1.0 is below.
constexpr double kFloatThresholdFactor = 1.000030517578125;
}  // namespace

Thresholds MakeThresholds(double t, int32_t scale, bool invert, bool luminance) {
  Thresholds s{};
  // Any 16.16 value times 32769 fits in 32 bits, so the conversion is always defined.
  if (scale != 0) s.threshold = static_cast<int32_t>(std::floor(t * scale + 0.5));
  s.thresholdF = static_cast<float>(t * kFloatThresholdFactor);
  s.mask8 = invert ? 0u : 0xFFFFFFFFu;
  s.high16 = invert ? 0 : 32768;
  s.low16 = invert ? 32768 : 0;
  s.highF = invert ? 0.0f : 1.0f;
  s.lowF = invert ? 1.0f : 0.0f;
  if (luminance) {
    s.threshold = WrappingMultiply(s.threshold, kLuminanceWeightSum);
    s.thresholdF = s.thresholdF * static_cast<float>(kLuminanceWeightSum);
  }
  return s;
}

}  // namespace qz::effect
