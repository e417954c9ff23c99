// The values of the "Channel" popup, counted from 1: which measure of a pixel is thresholded,
// the effect core's channels as the host's popup values.
#pragma once

#include "../../effect/Channel.h"
#include "../../hostapi/aex/PF_Basic.h"

namespace qz::params {

enum ChannelMode : A_long {
  CHANNEL_LUMINANCE = static_cast<A_long>(qz::effect::Channel::kLuminance),
  CHANNEL_RGB = static_cast<A_long>(qz::effect::Channel::kRgb),
  CHANNEL_SATURATION = static_cast<A_long>(qz::effect::Channel::kSaturation),
  CHANNEL_ALPHA = static_cast<A_long>(qz::effect::Channel::kAlpha),
};

}  // namespace qz::params
