// SPDX-License-Identifier: GPL-2.0-or-later
// A slider's value as given on the command line: a value from 0 to 1, or a ramp "A:B" across the
// frame range, and the 16.16 value it reaches the host as.
#pragma once

#include <string>
#include <string_view>

#include "../../minihost/ParamValue.h"

namespace qz::cli {

struct SliderArgument {
  double first = 0;  // the value at the first frame
  double last = 0;   // the value at the last frame; equal to first unless a ramp
  bool ramp = false;
};

// Parses "0.25" or "0.25:0.75"; with allow_percent, "25%" and "25%:75%" too. Throws UsageError
// naming `flag` for a malformed value or one outside 0 to 1.
SliderArgument ParseSlider(std::string_view flag, std::string_view text, bool allow_percent);

// The parameter value, each value turned into 16.16 by effect::ToFixed: constant, or keyed at the
// first and last frame's times for a ramp.
qz::minihost::ParamValue SliderValue(const SliderArgument& slider, A_long first_time,
                                     A_long last_time);

}  // namespace qz::cli
