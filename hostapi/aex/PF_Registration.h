// SPDX-License-Identifier: GPL-2.0-or-later
// Registration: the entry point through which the host learns the effect's identity before
// sending any command, and the callback it passes in.
#pragma once

#include "PF_Basic.h"
#include "PF_Export.h"
#include "PF_Suites.h"

typedef void* PF_PluginDataPtr;  // host-owned, passed back to the callback unchanged

// Receives the effect's names as zero-terminated strings, its kind ('eFKT'), the host API
// version it was built for and a reserved-info word; returns the host's result.
typedef PF_Err(PF_CALL* PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char* name,
                                          const A_u_char* match_name, const A_u_char* category,
                                          const A_u_char* entry_point_name, A_long kind,
                                          A_long api_version_major, A_long api_version_minor,
                                          A_long reserved_info, const A_u_char* support_url);

// The registration entry point every effect exports as "PluginDataEntryFunction2".
typedef PF_Err(PF_CALL* PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr,
                                                 PF_PluginDataCB2 callback,
                                                 SPBasicSuite* basic_suite,
                                                 const A_char* host_name,
                                                 const A_char* host_version);
