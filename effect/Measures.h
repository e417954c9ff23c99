// SPDX-License-Identifier: GPL-2.0-or-later
// The per-pixel measures the effect compares: luminance (its weights and their order of
// operations), saturation (the float comparison tree and its integer form) at each depth's
// measure type, int32_t for 8-bit and 16-bit samples, float for float. Alpha and each of red,
// green and blue are compared as they are.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace qz::effect {

// 117 red + 204 green + 64 blue; a threshold for luminance carries the sum 385.
inline constexpr int32_t kRedWeight = 117;
inline constexpr int32_t kGreenWeight = 204;
inline constexpr int32_t kBlueWeight = 64;
inline constexpr int32_t kLuminanceWeightSum = kRedWeight + kGreenWeight + kBlueWeight;

// Green first, then red, then blue: the order fixes float rounding. M is int32_t, float, or
// __m128 for four float measures at once (the same operations lane by lane).
template <typename M>
M Luminance(M red, M green, M blue) {
  return (green * kGreenWeight + red * kRedWeight) + blue * kBlueWeight;
}

// The larger and the smaller of two channel values (at most 16 bits each), from the sign of
// their difference: no comparison for the optimiser to turn into a branch.
inline int32_t Max(int32_t a, int32_t b) {
  const int32_t d = a - b;
  return a - (d & (d >> 31));
}
inline int32_t Min(int32_t a, int32_t b) {
  const int32_t d = a - b;
  return b + (d & (d >> 31));
}

// The float comparison tree's measure of four pixels in SSE2 registers. The tree's larger value
// is max(max(r, g), b) and its smaller one r > g ? min(b, g) : g > b ? min(r, b) : r, where
// max(x, y) is x > y ? x : y and min(x, y) is x < y ? x : y, as the SSE2 instructions give them
// with NaN: every comparison with NaN is false in both. Their difference is the tree's for every
// input, NaN and infinities included, except for the sign of a zero measure and the bits of a
// NaN, which no comparison with a threshold can tell apart. One subtraction and no branch on the
// pixel, where the tree takes six.
inline __m128 SaturationTree(__m128 r, __m128 g, __m128 b) {
  const auto select = [](__m128 mask, __m128 x, __m128 y) {
    return _mm_or_ps(_mm_and_ps(mask, x), _mm_andnot_ps(mask, y));
  };
  const __m128 largest = _mm_max_ps(_mm_max_ps(r, g), b);
  const __m128 smallest = select(_mm_cmpgt_ps(r, g), _mm_min_ps(b, g),
                                 select(_mm_cmpgt_ps(g, b), _mm_min_ps(r, b), r));
  return _mm_sub_ps(largest, smallest);
}

// The tree for one pixel, in the lowest lane; no value leaves the float registers.
inline float FloatSaturation(float red, float green, float blue) {
  return _mm_cvtss_f32(SaturationTree(_mm_set_ss(red), _mm_set_ss(green), _mm_set_ss(blue)));
}

// Largest minus smallest channel, by the comparison tree: if red > green, then (red > blue) ?
// ((green > blue) ? red - blue : red - green) : blue - green; otherwise (green > blue) ?
// ((blue > red) ? green - red : green - blue) : blue - red. Without NaN the tree gives exactly
// max - min, which integers compute directly.
template <typename M>
M Saturation(M r, M g, M b) {
  if constexpr (std::is_integral_v<M>) {
    return Max(r, Max(g, b)) - Min(r, Min(g, b));
  } else {
    return FloatSaturation(r, g, b);
  }
}

}  // namespace qz::effect
