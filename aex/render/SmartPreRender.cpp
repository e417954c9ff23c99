// SPDX-License-Identifier: GPL-2.0-or-later
// The input request and the result rectangles of the smart pre-render stage.
#include "SmartPreRender.h"

#include <algorithm>

#include "../../effect/Channel.h"
#include "../params/ParamIndex.h"
#include "../params/ParamReaders.h"

namespace qz::render {

namespace {
// Asks the host for the input that smart rendering will need and reports which area the result
// covers. SmartPreRender copies and adjusts the host's request, checks out the layer, then merges
// the returned rectangles into the output's through MergeRect.
bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }
}  // namespace

void MergeRect(PF_LRect& dst, const PF_LRect& src) {
  if (IsEmpty(dst)) {
    // A plain union would stretch to an empty rectangle's corner: zeros joined with {50, 50, 80,
    // 80} would give {0, 0, 80, 80}.
    dst = src;
  } else if (!IsEmpty(src)) {
    dst = {std::min(dst.left, src.left), std::min(dst.top, src.top),
           std::max(dst.right, src.right), std::max(dst.bottom, src.bottom)};
  }
}

PF_Err SmartPreRender(RenderContext& context, PF_PreRenderExtra* extra) {
  PF_InData* in_data = context.in_data;
  PF_RenderRequest request = extra->input->output_request;
  // Clears the host's own setting in the copy, so only the inverted alpha case can turn it on.
  request.preserve_rgb_of_zero_alpha = false;
  const auto channel =
      static_cast<qz::effect::Channel>(params::ReadPopupParam(in_data, params::PARAM_CHANNEL));
  const bool invert = params::ReadCheckboxParam(in_data, params::PARAM_INVERT);
  // Inverted alpha turns fully transparent pixels opaque with their own colour.
  if (channel == qz::effect::Channel::kAlpha) request.preserve_rgb_of_zero_alpha = invert;

  // Starts zeroed, so a checkout that fills nothing leaves empty rectangles, and merging those
  // changes nothing.
  PF_CheckoutResult result{};
  const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, params::PARAM_INPUT, 0,
                                               &request, in_data->current_time, in_data->time_step,
                                               in_data->time_scale, &result);
  MergeRect(extra->output->result_rect, result.result_rect);
  MergeRect(extra->output->max_result_rect, result.max_result_rect);
  return err;
}

}  // namespace qz::render
