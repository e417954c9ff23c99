// The translation of frei0r parameter values into the core's settings, as qz-threshold passes its
// flags: a double v reaches the core as lround(v * 65536).
#include "Frei0rParameters.h"

#include <cmath>
#include <cstdint>
#include <strings.h>

namespace qz::frei0r {
namespace {

constexpr f0r_param_info_t kInfo[kParamCount] = {
    {"Threshold", F0R_PARAM_DOUBLE, "The level compared with each pixel's measure, 0 to 1"},
    {"Channel", F0R_PARAM_STRING, "The measure compared: luminance, rgb, saturation or alpha"},
    {"Invert", F0R_PARAM_BOOL, "Swap the two values the threshold gives"},
    {"Blend w. Original", F0R_PARAM_DOUBLE, "How much of the original is mixed back, 0 to 1"},
};

// The channel names, in the order of effect::Channel from kLuminance.
constexpr const char* kChannelNames[] = {"luminance", "rgb", "saturation", "alpha"};

// A host's double clamped into 0..1; false for NaN, which leaves the value as it was.
bool Clamped(double host, double& into) {
  if (std::isnan(host)) return false;
  into = host < 0.0 ? 0.0 : host > 1.0 ? 1.0 : host;
  return true;
}

int32_t Fixed(double unit) { return static_cast<int32_t>(std::lround(unit * 65536.0)); }

void SetChannel(const char* name, effect::Channel& channel) {
  if (name == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(name, kChannelNames[i]) == 0) {
      channel = static_cast<effect::Channel>(static_cast<int>(effect::Channel::kLuminance) + i);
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
      if (Clamped(*static_cast<const f0r_param_double*>(value), threshold_))
        values_.threshold = Fixed(threshold_);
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
      if (Clamped(*static_cast<const f0r_param_double*>(value), blend_))
        values_.blend = Fixed(blend_);
      return;
    default: return;
  }
}

void Parameters::Get(int index, void* value) const {
  if (value == nullptr) return;
  switch (index) {
    case kParamThreshold: *static_cast<f0r_param_double*>(value) = threshold_; return;
    case kParamChannel: {
      const int i = static_cast<int>(values_.channel) - static_cast<int>(effect::Channel::kLuminance);
      // The host may not write through it: frei0r hands out the plug-in's own copy.
      *static_cast<f0r_param_string*>(value) = const_cast<char*>(kChannelNames[i]);
      return;
    }
    case kParamInvert: *static_cast<f0r_param_bool*>(value) = values_.invert ? 1.0 : 0.0; return;
    case kParamBlend: *static_cast<f0r_param_double*>(value) = blend_; return;
    default: return;
  }
}

}  // namespace qz::frei0r
