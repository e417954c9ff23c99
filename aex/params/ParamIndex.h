// SPDX-License-Identifier: GPL-2.0-or-later
// The effect's parameters by position; each index is also the parameter's stable identifier,
// the effect's own number for it.
#pragma once

#include "../../effect/Description.h"
#include "../../hostapi/aex/PF_Basic.h"

namespace qz::params {

enum ParamIndex : A_long {
  PARAM_INPUT = 0,  // the layer the effect is applied to, supplied by the host
  PARAM_THRESHOLD = effect::kThresholdParam.id.number,
  PARAM_CHANNEL = effect::kChannelParam.id.number,
  PARAM_INVERT = effect::kInvertParam.id.number,
  PARAM_BLEND = effect::kBlendParam.id.number,
  PARAM_COUNT = 1 + effect::kParamCount,  // reported to the host, the input layer included
};

}  // namespace qz::params
