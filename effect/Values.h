// SPDX-License-Identifier: GPL-2.0-or-later
// Values: the effect's four parameters as every host adapter and the tool pass them, 16.16 fixed
// values (0x10000 is 1.0), and the one conversion of a host's value into 16.16.
#pragma once

#include <cmath>
#include <cstdint>

#include "Channel.h"
#include "Description.h"

namespace qz::effect {

// The 16.16 value of a host's or the tool's value v: lround(v * 65536), so that one setting
// reaches the effect as the same number from every host.
inline int32_t ToFixed(double v) { return static_cast<int32_t>(std::lround(v * 65536)); }

// The parameters' values; by default the description's defaults.
struct Values {
  int32_t threshold = ToFixed(kThresholdParam.default_value);
  Channel channel = kChannelParam.default_value;
  bool invert = kInvertParam.default_value;
  int32_t blend = ToFixed(kBlendParam.default_value);  // the share of the original, see below
};

// The blend's rule, the same in every host: a blend so near full that the frame is the input
// copies it, with no threshold and no mix; any other blend above 0 mixes the thresholded frame
// with the input.
constexpr bool CopiesInput(int32_t blend) { return blend > 0xFFFE; }
constexpr bool MixesInput(int32_t blend) { return blend > 0 && !CopiesInput(blend); }

}  // namespace qz::effect
