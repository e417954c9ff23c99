// SPDX-License-Identifier: GPL-2.0-or-later
// The translation of frei0r parameter values into the core's settings, as qz-threshold passes its
// flags: a double v reaches the core as effect::ToFixed(v).
#include "Frei0rParameters.h"

#include <cmath>
#include <cstdint>
#include <strings.h>

namespace qz::frei0r {
namespace {

constexpr f0r_param_info_t kInfo[kParamCount] = {
    {effect::kThresholdParam.id.name, F0R_PARAM_DOUBLE,
     "The level compared with each pixel's measure, 0 to 1"},
    {effect::kChannelParam.id.name, F0R_PARAM_STRING,
     "The measure compared: luminance, rgb, saturation or alpha"},
    {effect::kInvertParam.id.name, F0R_PARAM_BOOL, "Swap the two values the threshold gives"},
    {effect::kBlendParam.id.name, F0R_PARAM_DOUBLE,
     "How much of the original is mixed back, 0 to 1"},
};

// A host's double clamped into the slider's valid range; false for NaN, which leaves the value
// as it was.
bool Clamped(const effect::SliderParam& slider, double host, double& into) {
  if (std::isnan(host)) return false;
  into = host < slider.valid_min   ? slider.valid_min
         : host > slider.valid_max ? slider.valid_max
                                   : host;
  return true;
}

void SetChannel(const char* word, effect::Channel& channel) {
  if (word == nullptr) return;
  for (const effect::ChannelName& name : effect::kChannelNames) {
    if (strcasecmp(word, name.word) == 0) {
      channel = name.channel;
      return;
    }
  }
}

}  // namespace

const f0r_param_info_t* ParamInfo(int index) {
  return index >= 0 && index < kParamCount ? &kInfo[index] : nullptr;
}

void Parameters::Set(int index, const void* value) {
  if (value == nullptr) return;
  switch (index) {
    case kParamThreshold:
      if (Clamped(effect::kThresholdParam, *static_cast<const f0r_param_double*>(value),
                  threshold_))
        values_.threshold = effect::ToFixed(threshold_);
      return;
    case kParamChannel:
      SetChannel(*static_cast<const f0r_param_string*>(value), values_.channel);
      return;
    case kParamInvert: {
      const double on = *static_cast<const f0r_param_bool*>(value);
      if (!std::isnan(on)) values_.invert = on >= 0.5;
      return;
    }
    case kParamBlend:
      if (Clamped(effect::kBlendParam, *static_cast<const f0r_param_double*>(value), blend_))
        values_.blend = effect::ToFixed(blend_);
      return;
    default: return;
  }
}

void Parameters::Get(int index, void* value) const {
  if (value == nullptr) return;
  switch (index) {
    case kParamThreshold: *static_cast<f0r_param_double*>(value) = threshold_; return;
    case kParamChannel:
      // The host may not write through it: frei0r hands out the plug-in's own copy.
      *static_cast<f0r_param_string*>(value) =
          const_cast<char*>(effect::NamesOf(values_.channel).word);
      return;
    case kParamInvert: *static_cast<f0r_param_bool*>(value) = values_.invert ? 1.0 : 0.0; return;
    case kParamBlend: *static_cast<f0r_param_double*>(value) = blend_; return;
    default: return;
  }
}

}  // namespace qz::frei0r
