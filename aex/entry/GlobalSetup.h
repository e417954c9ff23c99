// SPDX-License-Identifier: GPL-2.0-or-later
// GlobalSetup: the effect's version word and capability flags for PF_Cmd_GLOBAL_SETUP.
#pragma once

#include "../../hostapi/aex/PF_InOut.h"

namespace qz::entry {

// Sets my_version and ORs the effect's flags into what the host put in out_flags and out_flags2.
// Allocates nothing.
void GlobalSetup(PF_OutData* out_data);

}  // namespace qz::entry
