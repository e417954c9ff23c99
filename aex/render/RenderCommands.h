// SPDX-License-Identifier: GPL-2.0-or-later
// The commands that render: RENDER, SMART_PRE_RENDER and SMART_RENDER, each with its per-call
// state built here, for MainEntry's dispatch.
#pragma once

#include "../../hostapi/aex/PF_EffectAPI.h"

namespace qz::render {

// PF_Cmd_RENDER: the input layer (parameter 0) thresholded into `output` at the output's depth.
PF_Err RenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output);

// PF_Cmd_SMART_PRE_RENDER: the input requested under checkout id 0 (see SmartPreRender).
PF_Err SmartPreRenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             void* extra);

// PF_Cmd_SMART_RENDER: checks out the input under id 0, the id pre-render asked for, then the
// output, and renders as RENDER does; nothing is checked back in. Returns a checkout's error
// unchanged.
PF_Err SmartRenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                          PF_LayerDef* output, void* extra);

}  // namespace qz::render
