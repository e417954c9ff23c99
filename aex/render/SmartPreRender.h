// SPDX-License-Identifier: GPL-2.0-or-later
// SmartPreRender: the pre-render stage of smart rendering. The effect is pixel-local: it asks
// for exactly the rectangle asked of it and reports the input's rectangles as its own.
#pragma once

#include "RenderContext.h"
#include "../../hostapi/aex/PF_Smart.h"

namespace qz::render {

// Checks out the input layer under id 0 with the host's request, keeping the colour of fully
// transparent pixels only for the alpha measure inverted, then merges the checkout's rectangles
// into the output's. Returns checkout_layer's result, after the merge either way.
PF_Err SmartPreRender(RenderContext& context, PF_PreRenderExtra* extra);

// dst becomes src when dst is empty, the smallest rectangle holding both when src is not empty,
// and stays as it was otherwise.
void MergeRect(PF_LRect& dst, const PF_LRect& src);

}  // namespace qz::render
