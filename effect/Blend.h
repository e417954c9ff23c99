// SPDX-License-Identifier: GPL-2.0-or-later
// The mix of a rendered sample `a` with the original `b` at ratio r (16.16, 0 to 0x10000), in
// exactly the arithmetic of the host's blend callback, so that hosts without one give the same
// frames: integers (a*(65536-r) + b*r + 32768) >> 16, float a + (b-a)*(r/65536).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace qz::effect {

template <typename Sample>
Sample BlendSample(Sample a, Sample b, int32_t r) {
  if constexpr (std::is_floating_point_v<Sample>) {
    return a + (b - a) * (static_cast<float>(r) / 65536.0f);
  } else {
    const int64_t mixed = (int64_t{a} * (65536 - int64_t{r}) + int64_t{b} * r + 32768) >> 16;
    return static_cast<Sample>(mixed);
  }
}

namespace blend_detail {

// BlendSample on eight 16-bit samples (0..65535) for 0 < r < 0x10000. The sum of the two
// products and the half is below 2^32, so 32-bit lanes hold it exactly; each product is put
// together from SSE2's low and high 16 bits of the unsigned 16-bit multiply.
inline __m128i Blend16(__m128i a, __m128i b, __m128i keep, __m128i ratio) {
  const __m128i a_low = _mm_mullo_epi16(a, keep), a_high = _mm_mulhi_epu16(a, keep);
  const __m128i b_low = _mm_mullo_epi16(b, ratio), b_high = _mm_mulhi_epu16(b, ratio);
  const __m128i half = _mm_set1_epi32(32768);
  const auto mix = [&](__m128i pa, __m128i pb) {
    // 0..65535 less 32768, so that the signed pack below keeps it; the bias is undone after.
    return _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(pa, pb), half), 16), half);
  };
  const __m128i low = mix(_mm_unpacklo_epi16(a_low, a_high), _mm_unpacklo_epi16(b_low, b_high));
  const __m128i high = mix(_mm_unpackhi_epi16(a_low, a_high), _mm_unpackhi_epi16(b_low, b_high));
  return _mm_xor_si128(_mm_packs_epi32(low, high), _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

// One vector of samples mixed (16 bytes), for 0 < r < 0x10000.
inline void BlendBlock(const uint8_t* a, const uint8_t* b, int32_t r, uint8_t* out) {
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(65536 - r));
  const __m128i ratio = _mm_set1_epi16(static_cast<int16_t>(r));
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i low =
      Blend16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), keep, ratio);
  const __m128i high =
      Blend16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), keep, ratio);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}
inline void BlendBlock(const uint16_t* a, const uint16_t* b, int32_t r, uint16_t* out) {
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(65536 - r));
  const __m128i ratio = _mm_set1_epi16(static_cast<int16_t>(r));
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Blend16(va, vb, keep, ratio));
}
// The same float operations as BlendSample, four lanes at once.
inline void BlendBlock(const float* a, const float* b, int32_t r, float* out) {
  const __m128 ratio = _mm_set1_ps(static_cast<float>(r) / 65536.0f);
  const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
  _mm_storeu_ps(out, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), ratio)));
}

}  // namespace blend_detail

// BlendSample over `count` samples of a row: out[i] = BlendSample(a[i], b[i], r), 16 bytes at
// a time in SSE2 for 0 < r < 0x10000. `out` may be `a`.
template <typename Sample>
void BlendRow(const Sample* a, const Sample* b, int32_t r, Sample* out, int64_t count) {
  constexpr int64_t kBlock = 16 / sizeof(Sample);
  int64_t i = 0;
  if (r > 0 && r < 0x10000)
    for (; i + kBlock <= count; i += kBlock) blend_detail::BlendBlock(a + i, b + i, r, out + i);
  for (; i < count; ++i) out[i] = BlendSample(a[i], b[i], r);
}

}  // namespace qz::effect
