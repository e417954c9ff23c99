// SPDX-License-Identifier: GPL-2.0-or-later
// PF_IterateSuiteOf: the iterate suite of each pixel type, with its name and pixel function, so
// that code written once for the three depths names the suite of its own.
#pragma once

#include "PF_Pixel.h"
#include "PF_Suites.h"

template <typename Pixel>
struct PF_IterateSuiteOf;

template <>
struct PF_IterateSuiteOf<PF_Pixel8> {
  using Suite = PF_Iterate8Suite1;
  using PixelFunc = PF_IteratePixel8Func;
  static constexpr const char* kName = kPFIterate8Suite;
};

template <>
struct PF_IterateSuiteOf<PF_Pixel16> {
  using Suite = PF_iterate16Suite1;
  using PixelFunc = PF_IteratePixel16Func;
  static constexpr const char* kName = kPFIterate16Suite;
};

template <>
struct PF_IterateSuiteOf<PF_PixelFloat> {
  using Suite = PF_iterateFloatSuite1;
  using PixelFunc = PF_IteratePixelFloatFunc;
  static constexpr const char* kName = kPFIterateFloatSuite;
};
