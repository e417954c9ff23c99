// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's four parameters as frei0r hosts see them (names, types and order), and one
// instance's values, kept as the core's 16.16 settings.
#pragma once

#include "Frei0rApi.h"

#include "../effect/Values.h"

namespace qz::frei0r {

// frei0r counts the effect's parameters from 0.
enum ParamIndex : int {
  kParamThreshold = effect::kThresholdParam.id.number - 1,
  kParamChannel = effect::kChannelParam.id.number - 1,
  kParamInvert = effect::kInvertParam.id.number - 1,
  kParamBlend = effect::kBlendParam.id.number - 1,
  kParamCount = effect::kParamCount,
};

// What f0r_get_param_info reports for parameter `index`; nullptr outside 0..kParamCount-1.
const f0r_param_info_t* ParamInfo(int index);

// The values of one instance. Hosts write doubles from 0 to 1 (the frei0r convention), bools as
// doubles (0.5 and above is true) and channel names as strings. What a frei0r host cannot be told
// is never an error: a double outside 0..1 is clamped into it, NaN and an unknown channel name are
// ignored (the previous value stays), names are matched without regard to case.
class Parameters {
 public:
  // The defaults of the effect's description.
  Parameters() = default;

  // `value` points to an f0r_param_double, f0r_param_bool or f0r_param_string as the index
  // demands; nullptr and an unknown index are ignored.
  void Set(int index, const void* value);
  // Writes the current value in the same form; a string is the instance's own, lowercase name.
  void Get(int index, void* value) const;

  const effect::Values& values() const { return values_; }

 private:
  double threshold_ = effect::kThresholdParam.default_value;
  double blend_ = effect::kBlendParam.default_value;
  effect::Values values_;
};

}  // namespace qz::frei0r
