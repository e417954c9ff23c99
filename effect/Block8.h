// SPDX-License-Identifier: GPL-2.0-or-later
// Block8: the threshold rule on four 8-bit pixels at once in SSE2, giving exactly what
// PixelKernels.h gives each pixel. Each pixel is one 32-bit lane; the measures are computed in
// 32-bit lanes with the scalar rule's wrapping subtraction.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "Channel.h"
#include "Measures.h"
#include "Thresholds.h"

namespace qz::effect {

class Block8 {
 public:
  using Sample = uint8_t;

  explicit Block8(const Thresholds& s)
      : threshold_(_mm_set1_epi32(s.threshold)),
        mask8_(_mm_set1_epi32(static_cast<int32_t>(s.mask8))),
        // c < threshold for a byte c, as c <= threshold - 1 unless nothing is below.
        last_below_(_mm_set1_epi8(
            static_cast<char>(std::clamp<int64_t>(int64_t{s.threshold} - 1, 0, 255)))),
        none_below_(_mm_set1_epi32(s.threshold <= 0 ? -1 : 0)) {}

  template <Channel kChannel, bool kArgb>
  void Run(const Sample* in, Sample* out) const {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Pixels<kChannel, kArgb>(w));
  }

 private:
  // The alpha byte of each pixel: the first in ARGB order, the last in RGBA.
  template <bool kArgb>
  static __m128i AlphaBytes() {
    return _mm_set1_epi32(kArgb ? 0x000000FF : static_cast<int32_t>(0xFF000000u));
  }
  // All ones in each lane whose measure is below the threshold.
  __m128i Below(__m128i measure) const {
    return _mm_srai_epi32(_mm_sub_epi32(measure, threshold_), 31);
  }
  // Red, green and blue at the level of `below`'s bytes, alpha as it was.
  template <bool kArgb>
  __m128i Grey(__m128i below, __m128i w) const {
    const __m128i alpha = AlphaBytes<kArgb>();
    return _mm_or_si128(_mm_andnot_si128(alpha, _mm_xor_si128(below, mask8_)),
                        _mm_and_si128(alpha, w));
  }

  template <Channel kChannel, bool kArgb>
  __m128i Pixels(__m128i w) const {
    const __m128i low_bytes = _mm_set1_epi32(0x00FF00FF);
    if constexpr (kChannel == Channel::kLuminance) {
      // The even and the odd bytes of each pixel as two 16-bit halves, weighted by madd.
      const __m128i even = _mm_and_si128(w, low_bytes);
      const __m128i odd = _mm_and_si128(_mm_srli_epi32(w, 8), low_bytes);
      const __m128i even_weights = kArgb ? _mm_set1_epi32(kGreenWeight << 16)
                                         : _mm_set1_epi32(kBlueWeight << 16 | kRedWeight);
      const __m128i odd_weights =
          kArgb ? _mm_set1_epi32(kBlueWeight << 16 | kRedWeight) : _mm_set1_epi32(kGreenWeight);
      const __m128i m =
          _mm_add_epi32(_mm_madd_epi16(even, even_weights), _mm_madd_epi16(odd, odd_weights));
      return Grey<kArgb>(Below(m), w);
    } else if constexpr (kChannel == Channel::kSaturation) {
      // Red, green and blue from the lane's lowest byte up; the lowest byte of the running
      // maximum and minimum ends as the pixel's.
      const __m128i c = kArgb ? _mm_srli_epi32(w, 8) : w;
      const __m128i c1 = _mm_srli_epi32(c, 8), c2 = _mm_srli_epi32(c, 16);
      const __m128i max = _mm_max_epu8(_mm_max_epu8(c, c1), c2);
      const __m128i min = _mm_min_epu8(_mm_min_epu8(c, c1), c2);
      // The lowest bytes' difference cannot wrap; the other bytes are dropped.
      const __m128i saturation = _mm_and_si128(_mm_sub_epi8(max, min), _mm_set1_epi32(0xFF));
      return Grey<kArgb>(Below(saturation), w);
    } else if constexpr (kChannel == Channel::kAlpha) {
      const __m128i alpha = AlphaBytes<kArgb>();
      const __m128i a = kArgb ? _mm_and_si128(w, alpha) : _mm_srli_epi32(w, 24);
      return _mm_or_si128(_mm_andnot_si128(alpha, w),
                          _mm_and_si128(alpha, _mm_xor_si128(Below(a), mask8_)));
    } else {
      // Each byte against the threshold; Grey keeps the alpha byte.
      return Grey<kArgb>(
          _mm_andnot_si128(none_below_, _mm_cmpeq_epi8(_mm_min_epu8(w, last_below_), w)), w);
    }
  }

  __m128i threshold_, mask8_, last_below_, none_below_;
};

}  // namespace qz::effect
