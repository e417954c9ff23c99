// SPDX-License-Identifier: GPL-2.0-or-later
// The effect's one description: its name, menu group and texts, and its parameters with their
// names, order, ranges and defaults. Every adapter, the tool and the checks of the editors'
// descriptions read it; projects saved by hosts refer to its names and numbers, so they stay.
#pragma once

#include <cstdint>

#include "Channel.h"

namespace qz::effect {

inline constexpr const char* kName = "QZ Threshold";
inline constexpr const char* kVendor = "Morvik";
inline constexpr const char* kCopyright = "Copyright (c) 2026 Morvik. All rights reserved.";
inline constexpr const char* kGroup = "Stylize";  // the hosts' menu of effects it is listed in
inline constexpr const char* kDescription = "Threshold color values of layer.";

// A parameter's number in the order every host lists the parameters, counted from 1 as the
// compositing host counts them after its input layer (frei0r's index is one less); its name,
// shown by hosts; and its word, which scripts, OpenFX projects and the tool's flags use.
struct ParamName {
  int32_t number;
  const char* name;
  const char* word;
};

// A value from valid_min to valid_max, offered on a slider from slider_min to slider_max; shown
// as a percentage when `percent`. Hosts turn it into 16.16 (ToFixed in Values.h).
struct SliderParam {
  ParamName id;
  double default_value;
  double valid_min, valid_max;
  double slider_min, slider_max;
  bool percent;
};

// A choice of one of the channels, offered in kChannelNames' order.
struct ChannelParam {
  ParamName id;
  Channel default_value;
};

struct CheckboxParam {
  ParamName id;
  bool default_value;
};

inline constexpr SliderParam kThresholdParam{{1, "Threshold", "threshold"}, 0.5, 0, 1, 0, 1, false};
inline constexpr ChannelParam kChannelParam{{2, "Channel", "channel"}, Channel::kLuminance};
inline constexpr CheckboxParam kInvertParam{{3, "Invert", "invert"}, false};
inline constexpr SliderParam kBlendParam{{4, "Blend w. Original", "blend"}, 0, 0, 1, 0, 1, true};
inline constexpr int32_t kParamCount = 4;

static_assert(kThresholdParam.id.number == 1 && kChannelParam.id.number == 2 &&
                  kInvertParam.id.number == 3 && kBlendParam.id.number == kParamCount,
              "the numbers count the parameters from 1 in their order");

}  // namespace qz::effect
