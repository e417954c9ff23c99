// SPDX-License-Identifier: GPL-2.0-or-later
// Depth traits: the effect core's levels of one pixel depth with the host's types for it, so
// that each kernel and the render pass are written once for all three depths.
#pragma once

#include "../../effect/Levels.h"
#include "../../hostapi/aex/PF_IterateSuiteOf.h"
#include "../../hostapi/aex/PF_Pixel.h"

namespace qz::render {

template <typename Levels, typename HostPixel>
struct HostDepth : Levels {
  using Pixel = HostPixel;
  using PixelFunc = typename PF_IterateSuiteOf<Pixel>::PixelFunc;
  using IterateSuite = typename PF_IterateSuiteOf<Pixel>::Suite;
  static constexpr const char* kIterateSuiteName = PF_IterateSuiteOf<Pixel>::kName;
};

using Depth8 = HostDepth<qz::effect::Levels8, PF_Pixel8>;
using Depth16 = HostDepth<qz::effect::Levels16, PF_Pixel16>;
using DepthFloat = HostDepth<qz::effect::LevelsFloat, PF_PixelFloat>;

}  // namespace qz::render
