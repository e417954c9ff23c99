// Depth traits: the effect core's levels of one pixel depth with the host's types for it, so
// that each kernel and the render pass are written once for all three depths.
#pragma once

#include "../../effect/Levels.h"
#include "../../hostapi/aex/PF_Pixel.h"
#include "../../hostapi/aex/PF_Suites.h"

namespace qz::render {

struct Depth8 : qz::effect::Levels8 {
  using Pixel = PF_Pixel8;
  using PixelFunc = PF_IteratePixel8Func;
  using IterateSuite = PF_Iterate8Suite1;
  static constexpr const char* kIterateSuiteName = kPFIterate8Suite;
};

struct Depth16 : qz::effect::Levels16 {
  using Pixel = PF_Pixel16;
  using PixelFunc = PF_IteratePixel16Func;
  using IterateSuite = PF_iterate16Suite1;
  static constexpr const char* kIterateSuiteName = kPFIterate16Suite;
};

struct DepthFloat : qz::effect::LevelsFloat {
  using Pixel = PF_PixelFloat;
  using PixelFunc = PF_IteratePixelFloatFunc;
  using IterateSuite = PF_iterateFloatSuite1;
  static constexpr const char* kIterateSuiteName = kPFIterateFloatSuite;
};

}  // namespace qz::render
