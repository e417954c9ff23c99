// SPDX-License-Identifier: GPL-2.0-or-later
// The four parameters of an instance at a time, as the effect core takes them: doubles become
// 16.16 values by effect::ToFixed, exactly as qz-threshold passes its flags.
#pragma once

#include <cstdint>

#include "../effect/Values.h"
#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

// A 0..1 parameter value as a 16.16 value; values outside 0..1 (or NaN) are held at the nearer
// end of the range, as the parameter's definition bounds it.
int32_t FixedOfUnit(double value);

// The choice parameter's option of a channel, counted from 0 in the order of kChannelNames.
constexpr int ChoiceOf(qz::effect::Channel channel) {
  return static_cast<int>(channel) - static_cast<int>(qz::effect::Channel::kLuminance);
}

// The values at `time`, read through the host (any thread). Throws OfxFailure naming the
// parameter when the host cannot give one, or kOfxStatErrValue for a channel choice the effect
// does not have.
qz::effect::Values ReadValues(OfxImageEffectHandle instance, OfxTime time);

}  // namespace qz::ofx
