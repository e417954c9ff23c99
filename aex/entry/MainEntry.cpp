// The command dispatch and the one exception barrier of the effect.
#include "MainEntry.h"

#include <new>

#include "../suites/HostError.h"
#include "../params/ParamIndex.h"
#include "../params/ParamsSetup.h"
#include "../render/SmartPreRender.h"
#include "About.h"
#include "GlobalSetup.h"
#include "PixelFormat.h"
#include "../render/RenderContext.h"

namespace qz::entry {
namespace {

using params::PARAM_INPUT;
using render::RenderContext;

PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output) {
  RenderContext context(in_data, out_data, params, output);
  context.input = &params[PARAM_INPUT]->u.ld;
  return RenderByFormat(context);
}

PF_Err PreRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], void* extra) {
  RenderContext context(in_data, out_data, params, nullptr);
  return render::SmartPreRender(context, static_cast<PF_PreRenderExtra*>(extra));
}

// Checks out the input under id 0, the id pre-render asked for, then the output; nothing is
// checked back in. An input checked out with success but no world is a failure (516), which no
// host call is given.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output, void* extra) {
  RenderContext context(in_data, out_data, params, output);
  const PF_SmartRenderCallbacks* cb = static_cast<PF_SmartRenderExtra*>(extra)->cb;
  PF_EffectWorld* in = nullptr;
  if (const PF_Err err = cb->checkout_layer_pixels(in_data->effect_ref, 0, &in)) return err;
  if (in == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  PF_EffectWorld* out = nullptr;
  if (const PF_Err err = cb->checkout_output(in_data->effect_ref, &out)) return err;
  context.input = in;
  context.output = out;
  return RenderByFormat(context);
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT: About(in_data, out_data); return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP: GlobalSetup(out_data); return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP: return params::ParamsSetup(in_data, out_data);
    case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER: return PreRender(in_data, out_data, params, extra);
    case PF_Cmd_SMART_RENDER: return SmartRender(in_data, out_data, params, output, extra);
    default: return PF_Err_NONE;
  }
}

}  // namespace
}  // namespace qz::entry

PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra) {
  try {
    return qz::entry::Dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const qz::hostapi::HostError& error) {
    return error.code;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}
