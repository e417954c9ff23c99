// SPDX-License-Identifier: GPL-2.0-or-later
// Readers of the parameters' values at the call's current time, through checkout_param and
// checkin_param. The host's results are not examined: a failed checkout reads as zero.
#pragma once

#include "../../hostapi/aex/PF_InOut.h"

namespace qz::params {

// The slider's 16.16 value as a real: 0x8000 gives 0.5, 0x10000 gives 1.0.
double ReadFixedParam(PF_InData* in_data, A_long index);
// True when the checkbox is checked.
bool ReadCheckboxParam(PF_InData* in_data, A_long index);
// The popup's value, counted from 1, passed through unchanged.
A_long ReadPopupParam(PF_InData* in_data, A_long index);

}  // namespace qz::params
