// Parameter values read at the render's time, so that the host's keyframes take effect.
#include "ParamValues.h"

#include <cmath>
#include <iterator>
#include <string>

#include "Identity.h"
#include "OfxFailure.h"
#include "Properties.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

// Turns the host's parameters into the effect's own Values for one moment in time. ReadValues gets
// the parameter set from the instance, then ValueAt finds each parameter by name through Param and
// reads it at that time. Nothing is kept between calls, so each read asks the host afresh.
OfxParamHandle Param(OfxParamSetHandle params, const char* name) {
  OfxParamHandle param = nullptr;
  Check(TheSuites().parameter->paramGetHandle(params, name, &param, nullptr),
        std::string("finding the parameter ") + name);
  return param;
}

// The host writes through an untyped variadic argument, so the compiler cannot catch a wrong
// Value: it must be double for a double parameter and int for a choice or boolean.
template <typename Value>
Value ValueAt(OfxParamSetHandle params, const char* name, OfxTime time) {
  Value value{};
  Check(TheSuites().parameter->paramGetValueAtTime(Param(params, name), time, &value),
        std::string("reading the parameter ") + name);
  return value;
}

}  // namespace

// Clamps to 0..1 and scales so that 65536 stands for 1: 0.5 gives 32768, and 0.3 gives 19660.8,
// rounded to 19661.
int32_t FixedOfUnit(double value) {
  const double unit = value > 0 ? (value < 1 ? value : 1.0) : 0.0;  // NaN fails `value > 0`
  return static_cast<int32_t>(std::lround(unit * 65536));
}

qz::effect::Values ReadValues(OfxImageEffectHandle instance, OfxTime time) {
  OfxParamSetHandle params = nullptr;
  Check(TheSuites().effect->getParamSet(instance, &params), "reading the effect's parameters");
  const int channel = ValueAt<int>(params, kChannelName, time);
  // Checked before the cast below, so that no number without an option becomes a Channel.
  if (channel < 0 || channel >= static_cast<int>(std::size(kChannelOptions)))
    throw OfxFailure{kOfxStatErrValue, "QZ Threshold: the host gave Channel choice " +
                                           std::to_string(channel) + ", which is not one of its " +
                                           std::to_string(std::size(kChannelOptions)) + " options"};
  qz::effect::Values values;
  values.threshold = FixedOfUnit(ValueAt<double>(params, kThresholdName, time));
  // Choices count from 0 and Channel from 1: Luminance, choice 0, becomes 1.
  values.channel = static_cast<qz::effect::Channel>(channel + 1);
  values.invert = ValueAt<int>(params, kInvertName, time) != 0;
  values.blend = FixedOfUnit(ValueAt<double>(params, kBlendName, time));
  return values;
}

}  // namespace qz::ofx
