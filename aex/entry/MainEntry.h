// SPDX-License-Identifier: GPL-2.0-or-later
// MainEntry: the command entry point through which the host drives the effect.
#pragma once

#include "../../hostapi/aex/PF_EffectAPI.h"

// Answers ABOUT, GLOBAL_SETUP, PARAMS_SETUP, RENDER, SMART_PRE_RENDER and SMART_RENDER; every
// other command returns PF_Err_NONE touching nothing. No exception leaves it: out of memory
// returns PF_Err_OUT_OF_MEMORY, a carried error its code, anything else
// PF_Err_BAD_CALLBACK_PARAM. Safe to call for different frames on several threads at once.
PF_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                           PF_ParamDef* params[], PF_LayerDef* output, void* extra);
