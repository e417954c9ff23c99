// SPDX-License-Identifier: GPL-2.0-or-later
// The command dispatch and the one exception barrier of the effect.
#include "MainEntry.h"

#include <new>

#include "../params/ParamsSetup.h"
#include "../render/RenderCommands.h"
#include "../suites/HostError.h"
#include "About.h"
#include "GlobalSetup.h"

namespace qz::entry {
namespace {

// Routes a host command to its handler and turns whatever is thrown on the way into an error code.
// Dispatch holds no state, so what a command needs travels in its arguments. The about and global
// setup handlers return nothing, so PF_Err_NONE is supplied for them, while the other handlers'
// results pass through unchanged.
PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT: About(in_data, out_data); return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP: GlobalSetup(out_data); return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP: return params::ParamsSetup(in_data, out_data);
    case PF_Cmd_RENDER: return render::RenderCommand(in_data, out_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER:
      return render::SmartPreRenderCommand(in_data, out_data, params, extra);
    case PF_Cmd_SMART_RENDER:
      return render::SmartRenderCommand(in_data, out_data, params, output, extra);
    default: return PF_Err_NONE;
  }
}

}  // namespace
}  // namespace qz::entry

PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra) {
  // Unwinding destroys a render command's RenderContext before a catch clause runs, so its suites
  // are already released when the host gets the code.
  try {
    return qz::entry::Dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const qz::hostapi::HostError& error) {
    // Carries, for example, the PF_Err_BAD_CALLBACK_PARAM thrown when pica_basicP is null.
    return error.code;
  } catch (...) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
}
