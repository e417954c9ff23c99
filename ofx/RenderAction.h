// SPDX-License-Identifier: GPL-2.0-or-later
// kOfxImageEffectActionRender and the regions of interest it relies on. Fully thread safe: any
// number of renders at once, on any threads; each render splits its window's rows over the
// host's threads when the host has the multi-thread suite.
#pragma once

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

// Renders the window inArgs names, at its time, from the Source clip into the Output clip: only
// the window is written, premultiplication is left as the clip has it, and where the Source
// image does not reach the input is transparent black. The Output image may be the Source
// image's own memory (in place): the pixels are those of a render out of place. Throws
// OfxFailure (the host's status, or kOfxStatErrImageFormat for images of another depth or
// components, or sharing memory other than in place) with a message.
void Render(OfxImageEffectHandle instance, OfxPropertySetHandle in_args);

// Asks of the Source clip exactly the window asked of the output.
void RegionsOfInterest(OfxPropertySetHandle in_args, OfxPropertySetHandle out_args);

}  // namespace qz::ofx
