// SPDX-License-Identifier: GPL-2.0-or-later
// PluginDataEntryFunction2: the effect's identity for the host, before any command.
#pragma once

#include "../../hostapi/aex/PF_Registration.h"

// Makes exactly one call, callback(inPtr, name, match name, category, entry point, 'eFKT', 13,
// 28, 8, support URL), and returns its result unchanged. The other arguments are unused.
PF_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback,
                                          SPBasicSuite* basic_suite, const A_char* host_name,
                                          const A_char* host_version);
