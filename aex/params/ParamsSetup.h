// SPDX-License-Identifier: GPL-2.0-or-later
// ParamsSetup: registers the effect's four parameters, two sliders, the channel popup and a
// checkbox.
#pragma once

#include "../../hostapi/aex/PF_InOut.h"

namespace qz::params {

// Adds the four parameters in order through add_param. Returns the host's first error at once,
// leaving the later parameters unoffered and num_params unset; otherwise sets num_params to
// PARAM_COUNT.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

}  // namespace qz::params
