// SPDX-License-Identifier: GPL-2.0-or-later
// RenderContext: the per-call state of a render or pre-render command, on MainEntry's stack.
// Destroying it releases whatever its suite holder acquired.
#pragma once

#include "../suites/SuiteHolder.h"
#include "../../hostapi/aex/PF_InOut.h"
#include "../../hostapi/aex/PF_Param.h"
#include "../../hostapi/aex/PF_World.h"

namespace qz::render {

struct RenderContext {
  // Throws HostError{PF_Err_BAD_CALLBACK_PARAM} when in_data->pica_basicP is null, before any
  // host call.
  RenderContext(PF_InData* in, PF_OutData* out, PF_ParamDef** param_list, PF_EffectWorld* dst)
      : in_data(in), out_data(out), params(param_list), output(dst), suites(in->pica_basicP) {}

  PF_InData* in_data;
  PF_OutData* out_data;
  PF_ParamDef** params;
  PF_EffectWorld* output;           // destination; null until bound
  PF_EffectWorld* input = nullptr;  // source; null until bound
  hostapi::SuiteHolder suites;
  PF_PixelFormat pixel_format = PF_PixelFormat_INVALID;  // output's format, once resolved
};

}  // namespace qz::render
