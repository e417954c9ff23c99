// SPDX-License-Identifier: GPL-2.0-or-later
// Channel: what the effect compares in each pixel, the values of the "Channel" popup counted
// from 1, and the names each host shows for them. Values outside 1 to 4 are possible from a host
// and are handled by Render.
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::effect {

enum class Channel : int32_t { kLuminance = 1, kRgb = 2, kSaturation = 3, kAlpha = 4 };

// A channel's two names: the word that the tool's flags, frei0r hosts and histogram files take,
// and the label of the hosts' menus.
struct ChannelName {
  Channel channel;
  const char* word;
  const char* label;
};

// Every channel in the effect's order, from kLuminance: the order of every host's menu.
inline constexpr ChannelName kChannelNames[] = {
    {Channel::kLuminance, "luminance", "Luminance"},
    {Channel::kRgb, "rgb", "RGB"},
    {Channel::kSaturation, "saturation", "Saturation"},
    {Channel::kAlpha, "alpha", "Alpha"},
};

// Whether `channel` is one of the four.
constexpr bool IsChannel(Channel channel) {
  return channel >= Channel::kLuminance && channel <= Channel::kAlpha;
}

// The names of one of the four channels (IsChannel).
constexpr const ChannelName& NamesOf(Channel channel) {
  return kChannelNames[static_cast<int32_t>(channel) - static_cast<int32_t>(Channel::kLuminance)];
}

static_assert(NamesOf(Channel::kAlpha).channel == Channel::kAlpha);

// The word of `channel`, or "[unknown]" for a value outside 1 to 4.
constexpr const char* ChannelWord(Channel channel) {
  return IsChannel(channel) ? NamesOf(channel).word : "[unknown]";
}

// The channel whose word is exactly `word`, or null.
constexpr const ChannelName* FindChannel(std::string_view word) {
  for (const ChannelName& name : kChannelNames)
    if (word == name.word) return &name;
  return nullptr;
}

}  // namespace qz::effect
