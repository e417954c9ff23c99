// SPDX-License-Identifier: GPL-2.0-or-later
// BlockFloat: the threshold rule on four float pixels at once in SSE2, giving exactly what
// PixelKernels.h gives each pixel: the same float operations lane by lane. Luminance and
// saturation take the pixels' channels apart (a 4x4 transpose); RGB and alpha work on each
// pixel's lanes as they lie.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "Channel.h"
#include "Measures.h"
#include "Thresholds.h"

namespace qz::effect {

class BlockFloat {
 public:
  using Sample = float;

  explicit BlockFloat(const Thresholds& s)
      : threshold_(_mm_set1_ps(s.thresholdF)),
        high_(_mm_set1_ps(s.highF)),
        high_xor_low_(_mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(
            std::bit_cast<uint32_t>(s.highF) ^ std::bit_cast<uint32_t>(s.lowF))))) {}

  template <Channel kChannel, bool kArgb>
  void Run(const Sample* in, Sample* out) const {
    __m128 p[4];
    for (int i = 0; i < 4; ++i) p[i] = _mm_loadu_ps(in + 4 * i);
    if constexpr (kChannel == Channel::kLuminance || kChannel == Channel::kSaturation) {
      // c[k] holds sample k of the four pixels.
      __m128 c0 = p[0], c1 = p[1], c2 = p[2], c3 = p[3];
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      const __m128 alpha = kArgb ? c0 : c3;
      const __m128 r = kArgb ? c1 : c0, g = kArgb ? c2 : c1, b = kArgb ? c3 : c2;
      const __m128 m =
          kChannel == Channel::kLuminance ? Luminance(r, g, b) : SaturationTree(r, g, b);
      const __m128 v = Level(Below(m));
      // Pairs of (alpha, level), or (level, alpha), spread over each pixel's four lanes.
      const __m128 first = kArgb ? _mm_unpacklo_ps(alpha, v) : _mm_unpacklo_ps(v, alpha);
      const __m128 last = kArgb ? _mm_unpackhi_ps(alpha, v) : _mm_unpackhi_ps(v, alpha);
      p[0] = Spread<kArgb, 0>(first), p[1] = Spread<kArgb, 2>(first);
      p[2] = Spread<kArgb, 0>(last), p[3] = Spread<kArgb, 2>(last);
    } else {
      const __m128 alpha = AlphaLane<kArgb>();
      for (__m128& pixel : p) {
        const __m128 below =
            kChannel == Channel::kRgb ? _mm_cmpgt_ps(threshold_, pixel) : Below(pixel);
        const __m128 keep = kChannel == Channel::kRgb ? alpha : Complement(alpha);
        pixel = _mm_or_ps(_mm_and_ps(keep, pixel), _mm_andnot_ps(keep, Level(below)));
      }
    }
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out + 4 * i, p[i]);
  }

 private:
  // All ones in the alpha lane of a pixel: the first in ARGB order, the last in RGBA.
  template <bool kArgb>
  static __m128 AlphaLane() {
    return _mm_castsi128_ps(kArgb ? _mm_set_epi32(0, 0, 0, -1) : _mm_set_epi32(-1, 0, 0, 0));
  }
  // The pixel of lanes i and i + 1 of `pairs`: alpha then three levels (ARGB), or three levels
  // then alpha (RGBA).
  template <bool kArgb, int i>
  static __m128 Spread(__m128 pairs) {
    return kArgb ? _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(i + 1, i + 1, i + 1, i))
                 : _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(i + 1, i, i, i));
  }
  static __m128 Complement(__m128 mask) {
    return _mm_xor_ps(mask, _mm_castsi128_ps(_mm_set1_epi32(-1)));
  }
  // m - threshold < 0: false for NaN, as in the scalar rule.
  __m128 Below(__m128 m) const { return _mm_cmplt_ps(_mm_sub_ps(m, threshold_), _mm_setzero_ps()); }
  __m128 Level(__m128 below) const { return _mm_xor_ps(high_, _mm_and_ps(high_xor_low_, below)); }

  __m128 threshold_, high_, high_xor_low_;
};

}  // namespace qz::effect
