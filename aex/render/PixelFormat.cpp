// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel-format resolution and the one depth dispatch of the effect.
#include "PixelFormat.h"

#include "RenderPass.h"
#include "../suites/ScopedSuite.h"

namespace qz::render {

// Finds the output's pixel format and picks the render pass for it. The answer is stored in the
// context, so a later call with the same context asks the host nothing.
PF_PixelFormat ResolvePixelFormat(RenderContext& context) {
  if (context.pixel_format != PF_PixelFormat_INVALID) return context.pixel_format;
  // Must come before the fallback below, which reads the output's flags.
  if (context.output == nullptr) return PF_PixelFormat_INVALID;

  const hostapi::ScopedSuite world_suite(context.in_data->pica_basicP, kPFWorldSuite,
                                         kPFWorldSuiteVersion2);
  if (const auto* suite = world_suite.For(&PF_WorldSuite2::PF_GetPixelFormat)) {
    // The call's result is not looked at; a format left INVALID reaches the default case of
    // RenderByFormat.
    suite->PF_GetPixelFormat(context.output, &context.pixel_format);
  } else {
    // The deep flag separates only two depths, so this path never yields ARGB128.
    context.pixel_format = (context.output->world_flags & PF_WorldFlag_DEEP)
                               ? PF_PixelFormat_ARGB64
                               : PF_PixelFormat_ARGB32;
  }
  return context.pixel_format;
}

PF_Err RenderByFormat(RenderContext& context) {
  switch (ResolvePixelFormat(context)) {
    case PF_PixelFormat_ARGB128: return RenderThresholdFloat(context);
    case PF_PixelFormat_ARGB64: return RenderThreshold16(context);
    case PF_PixelFormat_ARGB32: return RenderThreshold8(context);
    default: return PF_Err_BAD_CALLBACK_PARAM;
  }
}

}  // namespace qz::render
