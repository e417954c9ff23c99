// The effect's parameters by position; each index is also the parameter's stable identifier.
#pragma once

#include "../../hostapi/aex/PF_Basic.h"

namespace qz::params {

enum ParamIndex : A_long {
  PARAM_INPUT = 0,  // the layer the effect is applied to, supplied by the host
  PARAM_THRESHOLD = 1,
  PARAM_CHANNEL = 2,
  PARAM_INVERT = 3,
  PARAM_BLEND = 4,
  PARAM_COUNT = 5,  // reported to the host, the input layer included
};

}  // namespace qz::params
