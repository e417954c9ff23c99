// SPDX-License-Identifier: GPL-2.0-or-later
// The exception that carries a PF_Err out of a call; MainEntry returns the carried code.
#pragma once

#include "../../hostapi/aex/PF_Basic.h"

namespace qz::hostapi {

struct HostError {
  PF_Err code;
};

}  // namespace qz::hostapi
