// The names of the "Channel" popup's choices on the tool's command line and in the preview, in
// the popup's order.
#pragma once

#include <utility>

#include "../params/ChannelMode.h"

inline constexpr std::pair<const char*, ChannelMode> kChannelNames[] = {
    {"luminance", CHANNEL_LUMINANCE},
    {"rgb", CHANNEL_RGB},
    {"saturation", CHANNEL_SATURATION},
    {"alpha", CHANNEL_ALPHA},
};
