// SPDX-License-Identifier: GPL-2.0-or-later
// Registration: what a module's PluginDataEntryFunction2 reports, as the host receives it.
#pragma once

#include <string>

#include "Module.h"

namespace qz::minihost {

// The host API version this host implements: what a module's PiPL and registration must name.
inline constexpr A_long kHostApiMajor = 13;
inline constexpr A_long kHostApiMinor = 28;

struct Registration {
  PF_Err result = PF_Err_NONE;  // what PluginDataEntryFunction2 returned
  int calls = 0;                // how often it called the callback
  std::string name, match_name, category, entry_point, support_url;
  A_long kind = 0, api_major = 0, api_minor = 0, reserved_info = 0;
};

// Calls the module's registration entry with a callback that records its arguments and answers
// `answer`.
Registration Register(const Module& module, PF_Err answer = PF_Err_NONE);

}  // namespace qz::minihost
