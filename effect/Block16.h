// SPDX-License-Identifier: GPL-2.0-or-later
// Block16: the threshold rule on four 16-bit pixels (two vectors of two) at once in SSE2, giving
// exactly what PixelKernels.h gives each pixel. SSE2 compares and multiplies 16-bit lanes as
// signed, so samples are biased by 0x8000 first (an order-preserving map onto the signed range)
// and the bias is taken out of the products again; measures are compared in 32-bit lanes.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "Channel.h"
#include "Measures.h"
#include "Thresholds.h"

namespace qz::effect {

class Block16 {
 public:
  using Sample = uint16_t;

  explicit Block16(const Thresholds& s)
      : threshold_(_mm_set1_epi32(s.threshold)),
        high_(_mm_set1_epi16(static_cast<int16_t>(s.high16))),
        high_xor_low_(_mm_set1_epi16(static_cast<int16_t>(s.high16 ^ s.low16))),
        // c < threshold for a sample c, as biased c not above threshold - 1 (at most 65535),
        // unless nothing is below.
        last_below_(_mm_set1_epi16(static_cast<int16_t>(
            (std::min<int64_t>(int64_t{s.threshold} - 1, 65535) & 0xFFFF) ^ 0x8000))),
        none_below_(_mm_set1_epi32(s.threshold <= 0 ? -1 : 0)) {}

  template <Channel kChannel, bool kArgb>
  void Run(const Sample* in, Sample* out) const {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    __m128i o0, o1;
    if constexpr (kChannel == Channel::kRgb) {
      o0 = Rgb<kArgb>(v0);
      o1 = Rgb<kArgb>(v1);
    } else {
      const __m128i below = Below(Measures<kChannel, kArgb>(v0, v1));
      // Each pixel's 32-bit mask over its 64 bits.
      o0 = Put<kChannel, kArgb>(_mm_unpacklo_epi32(below, below), v0);
      o1 = Put<kChannel, kArgb>(_mm_unpackhi_epi32(below, below), v1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), o1);
  }

 private:
  static __m128i Bias() { return _mm_set1_epi16(static_cast<int16_t>(0x8000)); }
  // The alpha sample of each pixel: the first in ARGB order, the last in RGBA.
  template <bool kArgb>
  static __m128i AlphaSamples() {
    return kArgb ? _mm_set1_epi64x(0xFFFF) : _mm_set1_epi64x(static_cast<int64_t>(0xFFFFull << 48));
  }
  // The 32-bit lanes 0 and 2 of a and of b, in that order: one value per pixel.
  static __m128i Evens(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static __m128i Odds(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  __m128i Below(__m128i measure) const {
    return _mm_srai_epi32(_mm_sub_epi32(measure, threshold_), 31);
  }
  __m128i Level(__m128i below) const {
    return _mm_xor_si128(high_, _mm_and_si128(high_xor_low_, below));
  }

  // The four pixels' measures in 32-bit lanes.
  template <Channel kChannel, bool kArgb>
  static __m128i Measures(__m128i v0, __m128i v1) {
    if constexpr (kChannel == Channel::kLuminance) {
      // Each lane's two biased samples weighted by madd: the sum of a pixel's two lanes is its
      // measure less 0x8000 times the weights' sum.
      const __m128i weights = kArgb ? _mm_set_epi16(kBlueWeight, kGreenWeight, kRedWeight, 0,
                                                    kBlueWeight, kGreenWeight, kRedWeight, 0)
                                    : _mm_set_epi16(0, kBlueWeight, kGreenWeight, kRedWeight, 0,
                                                    kBlueWeight, kGreenWeight, kRedWeight);
      const __m128i p0 = _mm_madd_epi16(_mm_xor_si128(v0, Bias()), weights);
      const __m128i p1 = _mm_madd_epi16(_mm_xor_si128(v1, Bias()), weights);
      return _mm_add_epi32(_mm_add_epi32(Evens(p0, p1), Odds(p0, p1)),
                           _mm_set1_epi32(0x8000 * kLuminanceWeightSum));
    } else if constexpr (kChannel == Channel::kSaturation) {
      return Evens(Saturation<kArgb>(v0), Saturation<kArgb>(v1));
    } else {
      const auto alpha = [](__m128i v) {
        return kArgb ? _mm_and_si128(v, _mm_set1_epi64x(0xFFFF)) : _mm_srli_epi64(v, 48);
      };
      return Evens(alpha(v0), alpha(v1));
    }
  }

  // Largest minus smallest of red, green and blue in the low 32 bits of each pixel's 64.
  template <bool kArgb>
  static __m128i Saturation(__m128i v) {
    const __m128i biased = _mm_xor_si128(v, Bias());
    const __m128i c = kArgb ? _mm_srli_epi64(biased, 16) : biased;
    const __m128i c1 = _mm_srli_epi64(c, 16), c2 = _mm_srli_epi64(c, 32);
    const __m128i max = _mm_max_epi16(_mm_max_epi16(c, c1), c2);
    const __m128i min = _mm_min_epi16(_mm_min_epi16(c, c1), c2);
    return _mm_and_si128(_mm_sub_epi16(max, min), _mm_set1_epi64x(0xFFFF));
  }

  // The pixels with the level of `below` in red, green and blue (alpha kept), or in alpha.
  template <Channel kChannel, bool kArgb>
  __m128i Put(__m128i below, __m128i v) const {
    const __m128i alpha = AlphaSamples<kArgb>();
    if constexpr (kChannel == Channel::kAlpha)
      return _mm_or_si128(_mm_andnot_si128(alpha, v), _mm_and_si128(alpha, Level(below)));
    else
      return _mm_or_si128(_mm_andnot_si128(alpha, Level(below)), _mm_and_si128(alpha, v));
  }

  template <bool kArgb>
  __m128i Rgb(__m128i v) const {
    const __m128i above = _mm_cmpgt_epi16(_mm_xor_si128(v, Bias()), last_below_);
    const __m128i below = _mm_andnot_si128(_mm_or_si128(above, none_below_), _mm_set1_epi32(-1));
    const __m128i alpha = AlphaSamples<kArgb>();
    return _mm_or_si128(_mm_andnot_si128(alpha, Level(below)), _mm_and_si128(alpha, v));
  }

  __m128i threshold_, high_, high_xor_low_, last_below_, none_below_;
};

}  // namespace qz::effect
