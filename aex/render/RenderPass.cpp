// SPDX-License-Identifier: GPL-2.0-or-later
// One render pass, written once and instantiated per depth.
#include "RenderPass.h"

#include "../params/ParamIndex.h"
#include "../params/ParamReaders.h"
#include "../../effect/Channel.h"
#include "../../effect/Thresholds.h"
#include "../../effect/Values.h"
#include "../../effect/WrappingArithmetic.h"
#include "IterateWithSuite.h"
#include "ThresholdKernels.h"

namespace qz::render {

namespace {

using qz::effect::WrappingSubtract;

// Renders one frame at the depth given by the template argument. It reads the parameters, then
// either copies the input or runs the channel's kernel over the output's extent, and last lets the
// host mix the original back in. The kernels see the settings only through the refcon pointer.
template <typename Depth>
PF_Err RenderThreshold(RenderContext& context) {
  PF_InData* in_data = context.in_data;
  const auto channel =
      static_cast<qz::effect::Channel>(params::ReadPopupParam(in_data, params::PARAM_CHANNEL));
  // Dividing and multiplying by 65536 are both exact in a double, so the host's 16.16 value comes
  // back unchanged: 0x8000 reads as 0.5 and returns to 0x8000.
  const auto blend =
      static_cast<PF_Fixed>(params::ReadFixedParam(in_data, params::PARAM_BLEND) * 65536.0);
  const bool invert = params::ReadCheckboxParam(in_data, params::PARAM_INVERT);
  const double t = params::ReadFixedParam(in_data, params::PARAM_THRESHOLD);

  // Decided before the thresholds are built, since a plain copy needs neither kernel nor iterate
  // suite.
  if (qz::effect::CopiesInput(blend))
    return in_data->utils->copy(in_data->effect_ref, context.input, context.output, nullptr,
                                nullptr);

  qz::effect::Thresholds settings = qz::effect::MakeThresholds(
      t, Depth::kScale, invert, channel == qz::effect::Channel::kLuminance);
  // A popup value outside 1 to 4 gives a null kernel and skips the iteration.
  if (const auto kernel = KernelFor<Depth>(channel)) {
    PF_EffectWorld* output = context.output;
    // The extent's height, wrapping like the host's 32-bit arithmetic for extents no host sends.
    const int32_t rows = WrappingSubtract(output->extent_hint.bottom, output->extent_hint.top);
    // Progress runs from 0 to the row count, so an extent from 10 to 110 reports up to 100.
    const PF_Err err = IterateWithSuite<Depth>(in_data, 0, rows, context.input,
                                               &output->extent_hint, &settings, kernel, output);
    // Leaves before the blend, so a failed iteration is not mixed with the input.
    if (err) return err;
  }
  // The output is both a source and the destination, so this has to follow the kernels.
  if (qz::effect::MixesInput(blend))
    return in_data->utils->blend(in_data->effect_ref, context.output, context.input, blend,
                                 context.output);
  return PF_Err_NONE;
}

}  // namespace

PF_Err RenderThreshold8(RenderContext& context) { return RenderThreshold<Depth8>(context); }
PF_Err RenderThreshold16(RenderContext& context) { return RenderThreshold<Depth16>(context); }
PF_Err RenderThresholdFloat(RenderContext& context) {
  return RenderThreshold<DepthFloat>(context);
}

}  // namespace qz::render
