// SPDX-License-Identifier: GPL-2.0-or-later
// The render passes: one frame of input thresholded into the output at one depth, with the
// copy short-cut for a full blend and the host's blend with the original.
#pragma once

#include "RenderContext.h"

namespace qz::render {

// Each reads the four parameters at the current time and returns the first non-zero result of
// the host's copy, iterate or blend unchanged; a missing iterate suite throws HostError{516}.
// The context's input and output must be bound.
PF_Err RenderThreshold8(RenderContext& context);
PF_Err RenderThreshold16(RenderContext& context);
PF_Err RenderThresholdFloat(RenderContext& context);

}  // namespace qz::render
