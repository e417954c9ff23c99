// SPDX-License-Identifier: GPL-2.0-or-later
// The whole host effect API in one include, and the entry point's type.
#pragma once

#include "PF_Basic.h"
#include "PF_Callbacks.h"
#include "PF_Cmd.h"
#include "PF_Export.h"
#include "PF_Flags.h"
#include "PF_InOut.h"
#include "PF_Param.h"
#include "PF_Pixel.h"
#include "PF_Registration.h"
#include "PF_Smart.h"
#include "PF_Suites.h"
#include "PF_World.h"

// The command entry point that every effect exports as "MainEntry".
typedef PF_Err(PF_CALL* PF_MainEntryFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                          PF_ParamDef* params[], PF_LayerDef* output,
                                          void* extra);
