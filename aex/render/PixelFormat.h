// SPDX-License-Identifier: GPL-2.0-or-later
// The output world's pixel format, and the choice of the render pass by it.
#pragma once

#include "RenderContext.h"

namespace qz::render {

// The cached format, else the one "PF World Suite" v2 reports for the output (acquired from the
// basic suite directly, and released on every path), else, the suite missing or without
// PF_GetPixelFormat, ARGB64 for a deep world and ARGB32 otherwise. INVALID without an output
// world.
PF_PixelFormat ResolvePixelFormat(RenderContext& context);

// The render pass of the output's depth; PF_Err_BAD_CALLBACK_PARAM for any other format.
PF_Err RenderByFormat(RenderContext& context);

}  // namespace qz::render
