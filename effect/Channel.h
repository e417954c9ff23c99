// Channel: what the effect compares in each pixel, the values of the "Channel" popup counted
// from 1. Values outside 1 to 4 are possible from a host and are handled by Render.
#pragma once

#include <cstdint>

namespace qz::effect {

enum class Channel : int32_t { kLuminance = 1, kRgb = 2, kSaturation = 3, kAlpha = 4 };

}  // namespace qz::effect
