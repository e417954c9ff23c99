// SPDX-License-Identifier: GPL-2.0-or-later
// About: the text the effect gives of itself for PF_Cmd_ABOUT.
#pragma once

#include "../../hostapi/aex/PF_InOut.h"

namespace qz::entry {

// Formats, with the host's sprintf, the family line, name, version, platform and description
// followed by the existing return_msg, cut to 255 characters, and writes it into return_msg.
// Nothing is ever written past either buffer, however long the existing message.
void About(PF_InData* in_data, PF_OutData* out_data);

}  // namespace qz::entry
