// SPDX-License-Identifier: GPL-2.0-or-later
// The render commands: each binds the worlds of its call to a RenderContext and renders or
// pre-renders through it.
#include "RenderCommands.h"

#include "../../hostapi/aex/PF_Smart.h"
#include "../params/ParamIndex.h"
#include "PixelFormat.h"
#include "RenderContext.h"
#include "SmartPreRender.h"

namespace qz::render {

// Builds a fresh RenderContext for each command, binds its worlds and passes it on. The plain
// render takes its worlds straight from the arguments, whereas smart rendering first requests the
// input in pre-render and then checks out the pixels.
PF_Err RenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output) {
  RenderContext context(in_data, out_data, params, output);
  context.input = &params[params::PARAM_INPUT]->u.ld;
  return RenderByFormat(context);
}

PF_Err SmartPreRenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             void* extra) {
  // No output world is bound here, and SmartPreRender works on rectangles alone.
  RenderContext context(in_data, out_data, params, nullptr);
  return SmartPreRender(context, static_cast<PF_PreRenderExtra*>(extra));
}

PF_Err SmartRenderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                          PF_LayerDef* output, void* extra) {
  RenderContext context(in_data, out_data, params, output);
  const PF_SmartRenderCallbacks* cb = static_cast<PF_SmartRenderExtra*>(extra)->cb;
  PF_EffectWorld* in = nullptr;
  // The 0 must match the checkout id that SmartPreRender gives to checkout_layer.
  if (const PF_Err err = cb->checkout_layer_pixels(in_data->effect_ref, 0, &in)) return err;
  // Catches a checkout that reports success but supplies no world.
  if (in == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_EffectWorld* out = nullptr;
  if (const PF_Err err = cb->checkout_output(in_data->effect_ref, &out)) return err;
  context.input = in;
  // Replaces the output passed to the constructor, and must precede RenderByFormat, which reads
  // the format from this world.
  context.output = out;
  return RenderByFormat(context);
}

}  // namespace qz::render
