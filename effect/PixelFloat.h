// SPDX-License-Identifier: GPL-2.0-or-later
// PixelFloat: the threshold rule on one float pixel in one SSE2 register, its four samples in the
// lanes of their memory order (either order), giving what PixelKernels.h's rule gives: the
// measure's float operations in lane 0, the level spread over the pixel's lanes by shuffles.
// A pixel function called once per pixel has no time for more: no value leaves the registers.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>

#include "Channel.h"
#include "Measures.h"
#include "Thresholds.h"

namespace qz::effect {

class PixelFloat {
 public:
  explicit PixelFloat(const Thresholds& s)
      : threshold_(_mm_load_ss(&s.thresholdF)),
        high_(_mm_load_ss(&s.highF)),
        low_(_mm_load_ss(&s.lowF)) {}

  // Pixel: four floats named alpha, red, green and blue, in either memory order.
  template <Channel kChannel, typename Pixel>
  Pixel Run(const Pixel& in) const {
    static_assert(sizeof(Pixel) == sizeof(__m128));
    constexpr int kAlpha = LaneOf(offsetof(Pixel, alpha)), kRed = LaneOf(offsetof(Pixel, red)),
                  kGreen = LaneOf(offsetof(Pixel, green)), kBlue = LaneOf(offsetof(Pixel, blue));
    const __m128 p = std::bit_cast<__m128>(in);
    __m128 out;
    if constexpr (kChannel == Channel::kLuminance) {
      // Each channel by its weight in its own lane, then the measure's two additions in order.
      const __m128 products = _mm_mul_ps(WithoutSubnormals(p), Weights<kRed, kGreen, kBlue>());
      const __m128 m = _mm_add_ss(_mm_add_ss(Lane<kGreen>(products), Lane<kRed>(products)),
                                  Lane<kBlue>(products));
      out = WithAlpha<kAlpha>(Spread(Level(Below(m))), p);
    } else if constexpr (kChannel == Channel::kSaturation) {
      const __m128 m = SaturationTree(Lane<kRed>(p), Lane<kGreen>(p), Lane<kBlue>(p));
      out = WithAlpha<kAlpha>(Spread(Level(Below(m))), p);
    } else if constexpr (kChannel == Channel::kRgb) {
      // threshold > channel in every lane, the alpha lane's result dropped.
      const __m128 below = _mm_cmpgt_ps(Spread(threshold_), p);
      out = WithAlpha<kAlpha>(Select(below, Spread(low_), Spread(high_)), p);
    } else {
      const __m128 level = Level(Below(Lane<kAlpha>(p)));
      out = WithAlpha<kAlpha>(p, kAlpha == 0 ? level : Spread(level));
    }
    return std::bit_cast<Pixel>(out);
  }

 private:
  static constexpr int LaneOf(size_t offset) { return static_cast<int>(offset / sizeof(float)); }

  // Lane i of v in every lane: the integer shuffle, which leaves v as it is, so that no copy of
  // v is made for it.
  template <int i>
  static __m128 Broadcast(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(i, i, i, i)));
  }
  // Lane i of v in lane 0 (the other lanes are of no use).
  template <int i>
  static __m128 Lane(__m128 v) {
    if constexpr (i == 0) return v;
    else return Broadcast<i>(v);
  }
  // Lane 0 of v in every lane.
  static __m128 Spread(__m128 v) { return Broadcast<0>(v); }
  // The luminance weights in the lanes of red, green and blue; 0 in alpha's.
  template <int kRed, int kGreen, int kBlue>
  static __m128 Weights() {
    constexpr auto weight = [](int lane) {
      return static_cast<float>(lane == kRed     ? kRedWeight
                                : lane == kGreen ? kGreenWeight
                                : lane == kBlue  ? kBlueWeight
                                                 : 0);
    };
    return _mm_setr_ps(weight(0), weight(1), weight(2), weight(3));
  }
  // `colour` with its alpha lane, lane kAlpha (0 or 3), taken from `alpha`.
  template <int kAlpha>
  static __m128 WithAlpha(__m128 colour, __m128 alpha) {
    static_assert(kAlpha == 0 || kAlpha == 3);
    if constexpr (kAlpha == 0) return _mm_move_ss(colour, alpha);
    // (colour 2, alpha 2, colour 3, alpha 3) gives lanes 2 and 3.
    else return _mm_shuffle_ps(colour, _mm_unpackhi_ps(colour, alpha), _MM_SHUFFLE(3, 0, 1, 0));
  }
  // The pixel with its subnormal samples as +0 where that cannot change the luminance's result:
  // a multiply that reads a subnormal takes a microcode assist on common x86 cores, tens of
  // cycles where a pixel takes a few. A subnormal channel's product is below 2^-118; a product
  // or partial sum of at least 2^-64 absorbs it whole (half the spacing of floats there is
  // 2^-89), and where none does, the measure with and without it is below 2^-37. So, compared
  // with a threshold of at least 2^-32 in size (or NaN), the result is the same either way, and
  // the thresholds that the parameter gives are 0 or at least 2^-16. Any other threshold keeps
  // every sample as it is.
  __m128 WithoutSubnormals(__m128 p) const {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 subnormal = _mm_cmplt_ps(_mm_and_ps(p, magnitude), _mm_set1_ps(0x1p-126f));
    // Not (|threshold| < 2^-32): true for NaN too.
    const __m128 threshold_apart =
        _mm_cmpnlt_ss(_mm_and_ps(threshold_, magnitude), _mm_set_ss(0x1p-32f));
    return _mm_andnot_ps(_mm_and_ps(subnormal, Spread(threshold_apart)), p);
  }
  static __m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  }
  // Lane 0: m - threshold < 0, false for NaN, as in the scalar rule.
  __m128 Below(__m128 m) const {
    return _mm_cmplt_ss(_mm_sub_ss(m, threshold_), _mm_setzero_ps());
  }
  // Lane 0: the low value where `below`, the high one otherwise.
  __m128 Level(__m128 below) const { return Select(below, low_, high_); }

  __m128 threshold_, high_, low_;  // in lane 0
};

}  // namespace qz::effect
