// SPDX-License-Identifier: GPL-2.0-or-later
// The frame the effect must produce, computed from the parameter values by a plain model of the
// threshold rule, written apart from the plug-in's code so that it can judge any build of it.
#pragma once

#include "../minihost/World.h"

namespace qz::validator {

// Parameter values as the host holds them: 16.16 for the sliders.
struct FrameParams {
  A_long threshold = 0x8000;
  A_long channel = 1;
  A_long invert = 0;
  A_long blend = 0;
};

// Turns `output`, as it was before the render, into the frame the effect must leave there given
// `input`: each pixel of the output's extent thresholded by the chosen measure (left as it was
// for a channel outside 1 to 4), then the host's blend with the input over the whole world, or a
// copy of the input for a blend of 0xFFFF or more.
void ReferenceRender(const minihost::World& input, minihost::World& output, const FrameParams& p);

}  // namespace qz::validator
