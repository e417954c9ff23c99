// SPDX-License-Identifier: GPL-2.0-or-later
// The binary's two exports, the plug-in record, the action dispatch and the one exception
// barrier: every failure below becomes a status, with its message posted to the host.
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "Describe.h"
#include "Identity.h"
#include "OfxFailure.h"
#include "Properties.h"
#include "RenderAction.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

// Set by a load that found every required suite, cleared by unload; actions before it fail.
std::atomic<bool> loaded{false};

using Effect = OfxImageEffectHandle;
using Args = OfxPropertySetHandle;

OfxStatus Load(Effect, Args, Args) {
  FetchSuites();
  loaded = true;
  return kOfxStatOK;
}
OfxStatus Unload(Effect, Args, Args) {
  loaded = false;
  return kOfxStatOK;
}
OfxStatus DescribeAction(Effect e, Args, Args) { return Describe(e), kOfxStatOK; }
OfxStatus DescribeInContextAction(Effect e, Args, Args) {
  return DescribeInContext(e), kOfxStatOK;
}
OfxStatus RoiAction(Effect, Args in, Args out) { return RegionsOfInterest(in, out), kOfxStatOK; }
OfxStatus RenderActionOf(Effect e, Args in, Args) { return Render(e, in), kOfxStatOK; }

struct Handler {
  const char* action;
  OfxStatus (*run)(Effect, Args, Args);
  bool needs_handle;  // the action is about a descriptor or an instance
  bool needs_in;      // ... and reads its inArgs
  bool needs_out;     // ... and writes its outArgs
};
// Every action the plug-in handles; any other is left to the host's default.
constexpr Handler kHandlers[] = {
    {kOfxActionLoad, Load, false, false, false},
    {kOfxActionUnload, Unload, false, false, false},
    {kOfxActionDescribe, DescribeAction, true, false, false},
    {kOfxImageEffectActionDescribeInContext, DescribeInContextAction, true, false, false},
    {kOfxImageEffectActionGetRegionsOfInterest, RoiAction, true, true, true},
    {kOfxImageEffectActionRender, RenderActionOf, true, true, false},
};

OfxStatus Dispatch(const char* action, const void* handle, Args in, Args out) {
  for (const Handler& h : kHandlers) {
    if (std::strcmp(action, h.action) != 0) continue;
    if (h.run != Load && !loaded)
      throw OfxFailure{kOfxStatErrMissingHostFeature,
                       Named(" was not loaded; it cannot run ") + action};
    if ((h.needs_handle && !handle) || (h.needs_in && !in) || (h.needs_out && !out))
      throw OfxFailure{kOfxStatErrBadHandle,
                       Named(" was given no handle or arguments for ") + action};
    return h.run(static_cast<Effect>(const_cast<void*>(handle)), in, out);
  }
  return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, Args in, Args out) {
  if (!action) return kOfxStatErrBadHandle;
  try {
    return Dispatch(action, handle, in, out);
  } catch (const OfxFailure& failure) {
    PostError(handle, failure.message.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    PostError(handle, kOutOfMemoryText.data());
    return kOfxStatErrMemory;
  } catch (...) {
    PostError(handle, kFailedText.data());
    return kOfxStatFailed;
  }
}

void SetHost(OfxHost* host) { TheSuites().host = host; }

OfxPlugin plugin = {kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, kIdentifier,
                    kVersionMajor, kVersionMinor, SetHost, MainEntry};

}  // namespace

}  // namespace qz::ofx

OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &qz::ofx::plugin : nullptr; }
