// Depth traits: everything a kernel or a render pass needs to know about one pixel depth, so
// that each measure and the pass are written once for all three depths.
#pragma once

#include <bit>
#include <cstdint>

#include "../host/api/PF_Pixel.h"
#include "../host/api/PF_Suites.h"
#include "ThresholdSettings.h"
#include "WrappingArithmetic.h"

// A mask is all ones when a pixel is below the threshold and zero otherwise; the depths turn it
// into the low or the high value without a branch.

struct Depth8 {
  using Pixel = PF_Pixel8;
  using Measure = int32_t;
  using PixelFunc = PF_IteratePixel8Func;
  using IterateSuite = PF_Iterate8Suite1;
  static constexpr const char* kIterateSuiteName = kPFIterate8Suite;
  static constexpr int32_t kScale = 256;

  // m - threshold in the host's wrapping 32-bit arithmetic, its sign spread over all 32 bits.
  static uint32_t Below(const ThresholdSettings& s, Measure m) {
    return static_cast<uint32_t>(WrappingSubtract(m, s.threshold) >> 31);
  }
  static uint32_t ChannelBelow(const ThresholdSettings& s, A_u_char c) { return Below(s, c); }
  // Each byte of mask XOR mask8 is the low or the high value.
  static A_u_char Level(const ThresholdSettings& s, uint32_t mask) {
    return static_cast<A_u_char>(mask ^ s.mask8);
  }
  // Red, green and blue at the level, alpha as given: the word mask XOR mask8 over the whole
  // pixel with alpha, its first byte (both targets are little-endian), put back.
  static Pixel Grey(const ThresholdSettings& s, uint32_t mask, A_u_char alpha) {
    return std::bit_cast<Pixel>(((mask ^ s.mask8) & 0xFFFFFF00u) | alpha);
  }
};

struct Depth16 {
  using Pixel = PF_Pixel16;
  using Measure = int32_t;
  using PixelFunc = PF_IteratePixel16Func;
  using IterateSuite = PF_iterate16Suite1;
  static constexpr const char* kIterateSuiteName = kPFIterate16Suite;
  static constexpr int32_t kScale = 32769;

  static uint32_t Below(const ThresholdSettings& s, Measure m) { return Depth8::Below(s, m); }
  static uint32_t ChannelBelow(const ThresholdSettings& s, A_u_short c) { return Below(s, c); }
  static A_u_short Level(const ThresholdSettings& s, uint32_t mask) {
    return static_cast<A_u_short>(s.high16 ^ ((s.high16 ^ s.low16) & mask));
  }
  static Pixel Grey(const ThresholdSettings& s, uint32_t mask, A_u_short alpha) {
    const A_u_short v = Level(s, mask);
    return {alpha, v, v, v};
  }
};

struct DepthFloat {
  using Pixel = PF_PixelFloat;
  using Measure = float;
  using PixelFunc = PF_IteratePixelFloatFunc;
  using IterateSuite = PF_iterateFloatSuite1;
  static constexpr const char* kIterateSuiteName = kPFIterateFloatSuite;
  static constexpr int32_t kScale = 0;  // float thresholds only

  // Every comparison with NaN is false, so a NaN measure or channel is never below.
  static uint32_t Below(const ThresholdSettings& s, Measure m) {
    return 0u - static_cast<uint32_t>(m - s.thresholdF < 0.0f);
  }
  static uint32_t ChannelBelow(const ThresholdSettings& s, float c) {
    return 0u - static_cast<uint32_t>(s.thresholdF > c);
  }
  static float Level(const ThresholdSettings& s, uint32_t mask) {
    const uint32_t high = std::bit_cast<uint32_t>(s.highF);
    const uint32_t low = std::bit_cast<uint32_t>(s.lowF);
    return std::bit_cast<float>(high ^ ((high ^ low) & mask));
  }
  static Pixel Grey(const ThresholdSettings& s, uint32_t mask, float alpha) {
    const float v = Level(s, mask);
    return {alpha, v, v, v};
  }
};
