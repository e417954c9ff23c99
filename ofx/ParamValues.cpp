// SPDX-License-Identifier: GPL-2.0-or-later
// Parameter values read at the render's time, so that the host's keyframes take effect.
#include "ParamValues.h"

#include <iterator>
#include <string>

#include "OfxFailure.h"
#include "Properties.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

// Gathers the effect's settings for one moment from the host's parameter suite. ReadValues gets
// the instance's parameter set, then ValueAt finds each parameter through Param and reads it, and
// FixedOfUnit bounds the doubles before converting them. A refusal at any step throws through
// Check, so a partly filled Values is never returned.
OfxParamHandle Param(OfxParamSetHandle params, const char* name) {
  OfxParamHandle param = nullptr;
  Check(TheSuites().parameter->paramGetHandle(params, name, &param, nullptr),
        std::string("finding the parameter ") + name);
  return param;
}

// The value is passed through a variadic call, which checks no types: Value must be what the host
// writes, int for a choice or a boolean and double for a double.
template <typename Value>
Value ValueAt(OfxParamSetHandle params, const char* name, OfxTime time) {
  Value value{};
  Check(TheSuites().parameter->paramGetValueAtTime(Param(params, name), time, &value),
        std::string("reading the parameter ") + name);
  return value;
}

}  // namespace

int32_t FixedOfUnit(double value) {
  const double unit = value > 0 ? (value < 1 ? value : 1.0) : 0.0;  // NaN fails `value > 0`
  return qz::effect::ToFixed(unit);
}

qz::effect::Values ReadValues(OfxImageEffectHandle instance, OfxTime time) {
  OfxParamSetHandle params = nullptr;
  Check(TheSuites().effect->getParamSet(instance, &params), "reading the effect's parameters");
  using qz::effect::kChannelNames;
  const int choice = ValueAt<int>(params, qz::effect::kChannelParam.id.word, time);
  // Tested before `choice` indexes kChannelNames below. Describe.cpp builds the option labels from
  // the same array, so an option's number is its index there.
  if (choice < 0 || choice >= static_cast<int>(std::size(kChannelNames)))
    throw OfxFailure{kOfxStatErrValue, Named(": the host gave ") +
                                           qz::effect::kChannelParam.id.name + " choice " +
                                           std::to_string(choice) + ", which is not one of its " +
                                           std::to_string(std::size(kChannelNames)) + " options"};
  qz::effect::Values values;
  values.threshold =
      FixedOfUnit(ValueAt<double>(params, qz::effect::kThresholdParam.id.word, time));
  values.channel = kChannelNames[choice].channel;
  values.invert = ValueAt<int>(params, qz::effect::kInvertParam.id.word, time) != 0;
  values.blend = FixedOfUnit(ValueAt<double>(params, qz::effect::kBlendParam.id.word, time));
  return values;
}

}  // namespace qz::ofx
