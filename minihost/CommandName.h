// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the host's commands, for messages and logs.
#pragma once

#include "../hostapi/aex/PF_Cmd.h"

namespace qz::minihost {

// The command's name without its prefix ("SMART_RENDER"), or "[unknown]".
inline const char* CommandName(PF_Cmd cmd) {
  static const char* const kNames[] = {
      "ABOUT", "GLOBAL_SETUP", "UNUSED_0", "GLOBAL_SETDOWN", "PARAMS_SETUP", "SEQUENCE_SETUP",
      "SEQUENCE_RESETUP", "SEQUENCE_FLATTEN", "SEQUENCE_SETDOWN", "DO_DIALOG", "FRAME_SETUP",
      "RENDER", "FRAME_SETDOWN", "USER_CHANGED_PARAM", "UPDATE_PARAMS_UI", "EVENT",
      "GET_EXTERNAL_DEPENDENCIES", "COMPLETELY_GENERAL", "QUERY_DYNAMIC_FLAGS", "AUDIO_RENDER",
      "AUDIO_SETUP", "AUDIO_SETDOWN", "ARBITRARY_CALLBACK", "SMART_PRE_RENDER", "SMART_RENDER"};
  constexpr auto kCount = static_cast<PF_Cmd>(sizeof kNames / sizeof kNames[0]);
  return cmd >= 0 && cmd < kCount ? kNames[cmd] : "[unknown]";
}

}  // namespace qz::minihost
