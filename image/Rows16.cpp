// SPDX-License-Identifier: GPL-2.0-or-later
// The 16-bit row conversions: RGB and RGBA rows, the layouts files hold, sixteen pixels (one word
// of odd-code bits) at a time in SSE2; other layouts and each row's last pixels sample by sample.
#include "Rows16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../support/Scale16.h"

namespace qz::io {

namespace {

using qz::support::FileValueOf16;
using qz::support::HostValueOf16;
using qz::support::IsOddCode;
using qz::support::OddCodeOf;

// The pixels of one word of odd-code bits: four bits a pixel.
constexpr int64_t kPixelsPerWord = 16;

// Pixels [first, width) of a row, sample by sample: any layout, and the rows' ends.
template <size_t kChannels>
void HostRowFrom(int64_t first, const uint16_t* __restrict in, const int sources[4],
                 int64_t width, uint16_t* __restrict out, uint64_t* odd) {
  // A missing alpha reads as code 65535: host white, and never odd.
  const int alpha = sources[0];
  const int red = sources[1], green = sources[2], blue = sources[3];
  for (; first < width; first += kPixelsPerWord) {
    const int64_t last = first + kPixelsPerWord < width ? first + kPixelsPerWord : width;
    uint64_t bits = 0;
    for (int64_t x = first; x < last; ++x) {
      const uint16_t* p = in + size_t(x) * kChannels;
      const uint16_t codes[4] = {alpha >= 0 ? p[alpha] : uint16_t{65535}, p[red], p[green],
                                 p[blue]};
      for (int slot = 0; slot < 4; ++slot) {
        out[4 * x + slot] = HostValueOf16(codes[slot]);
        bits |= uint64_t{IsOddCode(codes[slot])} << (4 * (x - first) + slot);
      }
    }
    if (odd && bits) odd[first / kPixelsPerWord] |= bits;
  }
}

template <size_t kChannels>
void FileRowFrom(int64_t first, const uint16_t* __restrict result,
                 const uint16_t* __restrict original, const uint64_t* odd, const int* slots,
                 int64_t width, uint16_t* __restrict out) {
  int at[kChannels];
  for (size_t c = 0; c < kChannels; ++c) at[c] = slots[c];
  for (int64_t x = first; x < width; ++x)
    for (size_t c = 0; c < kChannels; ++c) {
      const size_t i = 4 * size_t(x) + size_t(at[c]);
      const uint16_t v = result[i];
      uint16_t code = FileValueOf16(v);
      if (original) {
        const bool kept = v == original[i] && ((odd[i / 64] >> (i % 64)) & 1u);
        code = kept ? OddCodeOf(v) : code;
      }
      out[size_t(x) * kChannels + c] = code;
    }
}

#if defined(__SSE2__)

// Unsigned 16-bit comparison against a constant, through the signed one.
inline __m128i GreaterThan(__m128i v, uint16_t than) {
  const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
  return _mm_cmpgt_epi16(_mm_xor_si128(v, sign), _mm_set1_epi16(int16_t(than ^ 0x8000)));
}

// Eight codes in the host's range (HostValueOf16: pavgw rounds (v + 1) / 2 without overflowing),
// and a lane of ones for each odd code (IsOddCode).
inline __m128i HostValues(__m128i codes, __m128i* odd) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i low_bit = _mm_cmpeq_epi16(_mm_and_si128(codes, one), one);
  *odd = _mm_xor_si128(low_bit, GreaterThan(codes, 32768));
  return _mm_avg_epu16(codes, _mm_setzero_si128());
}

// Eight pixels' codes in the host's order, two to a register: `kChannels` 3 (RGB, alpha white)
// or 4 (RGBA). RGB reads one code past its eighth pixel.
template <size_t kChannels>
inline void HostOrder(const uint16_t* in, __m128i pairs[4]) {
  for (int k = 0; k < 4; ++k) {
    __m128i v;
    if constexpr (kChannels == 4) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * k));
      // R G B A to A R G B: each pixel's 64 bits rotated by one sample.
      v = _mm_or_si128(_mm_slli_epi64(v, 16), _mm_srli_epi64(v, 48));
    } else {
      const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 6 * k));
      const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 6 * k + 3));
      // R G B (and the next pixel's R) to 0 R G B, then alpha's code 65535.
      v = _mm_slli_epi64(_mm_unpacklo_epi64(first, second), 16);
      v = _mm_or_si128(v, _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1));
    }
    pairs[k] = v;
  }
}

template <size_t kChannels>
void HostRowOf(const uint16_t* __restrict in, const int sources[4], int64_t width,
               uint16_t* __restrict out, uint64_t* odd) {
  // RGB reads one code past a block, which the row has while a pixel follows the block.
  const int64_t blocks = (kChannels == 4 ? width : width - 1) / kPixelsPerWord;
  for (int64_t b = 0; b < blocks; ++b) {
    const uint16_t* codes = in + size_t(b * kPixelsPerWord) * kChannels;
    uint16_t* host = out + size_t(b * kPixelsPerWord) * 4;
    uint64_t bits = 0;
    for (int half = 0; half < 2; ++half) {
      __m128i pairs[4], odd_lanes[4];
      HostOrder<kChannels>(codes + 8 * kChannels * size_t(half), pairs);
      for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(host + 32 * half + 8 * k),
                         HostValues(pairs[k], &odd_lanes[k]));
      const uint32_t low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(odd_lanes[0], odd_lanes[1])));
      const uint32_t high =
          uint32_t(_mm_movemask_epi8(_mm_packs_epi16(odd_lanes[2], odd_lanes[3])));
      bits |= uint64_t(low | high << 16) << (32 * half);
    }
    if (odd && bits) odd[b] |= bits;
  }
  HostRowFrom<kChannels>(blocks * kPixelsPerWord, in, sources, width, out, odd);
}

// Eight host values as codes (FileValueOf16), or, where `keep` has a lane of ones, the other code
// of the same value (OddCodeOf).
inline __m128i FileCodes(__m128i v, __m128i keep) {
  const __m128i above_quarter = GreaterThan(v, 16384);  // ones, that is minus one, where so
  const __m128i clamped = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(int16_t(32768))));
  const __m128i code = _mm_add_epi16(_mm_slli_epi16(clamped, 1), above_quarter);
  const __m128i below_top = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(32767)));
  const __m128i odd_code =
      _mm_or_si128(_mm_and_si128(above_quarter, _mm_slli_epi16(below_top, 1)),
                   _mm_andnot_si128(above_quarter,
                                    _mm_sub_epi16(_mm_slli_epi16(v, 1), _mm_set1_epi16(1))));
  return _mm_or_si128(_mm_and_si128(keep, odd_code), _mm_andnot_si128(keep, code));
}

// Lanes of ones for the set bits among the eight low bits of `bits`, the lowest bit first.
inline __m128i LanesOf(uint32_t bits) {
  const __m128i each = _mm_set_epi16(128, 64, 32, 16, 8, 4, 2, 1);
  return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(int16_t(bits & 0xFF)), each), each);
}

template <size_t kChannels>
void FileRowOf(const uint16_t* __restrict result, const uint16_t* __restrict original,
               const uint64_t* odd, const int* slots, int64_t width, uint16_t* __restrict out) {
  // RGB writes one code past a pixel, which the next pixel's codes then overwrite.
  const int64_t blocks = (kChannels == 4 ? width : width - 1) / kPixelsPerWord;
  for (int64_t b = 0; b < blocks; ++b) {
    const size_t first = size_t(b * kPixelsPerWord);
    const uint64_t bits = original ? odd[b] : 0;
    for (int k = 0; k < 8; ++k) {
      const size_t at = 4 * first + 8 * size_t(k);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(result + at));
      __m128i keep = _mm_setzero_si128();
      if (original)
        keep = _mm_and_si128(
            LanesOf(uint32_t(bits >> (8 * k))),
            _mm_cmpeq_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(original + at))));
      const __m128i codes = FileCodes(v, keep);
      uint16_t* pixels = out + (first + 2 * size_t(k)) * kChannels;
      if constexpr (kChannels == 4) {
        // A R G B to R G B A.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                         _mm_or_si128(_mm_srli_epi64(codes, 16), _mm_slli_epi64(codes, 48)));
      } else {
        const __m128i rgb = _mm_srli_epi64(codes, 16);  // R G B and a zero, a pixel
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), rgb);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 3), _mm_srli_si128(rgb, 8));
      }
    }
  }
  FileRowFrom<kChannels>(blocks * kPixelsPerWord, result, original, odd, slots, width, out);
}

#endif

}  // namespace

void HostRow16(const uint16_t* in, size_t channels, const int sources[4], int64_t width,
               uint16_t* out, uint64_t* odd) {
#if defined(__SSE2__)
  // The file's own order, alpha last: what every codec gives.
  const bool in_order = sources[1] == 0 && sources[2] == 1 && sources[3] == 2;
  if (in_order && channels == 3 && sources[0] < 0)
    return HostRowOf<3>(in, sources, width, out, odd);
  if (in_order && channels == 4 && sources[0] == 3)
    return HostRowOf<4>(in, sources, width, out, odd);
#endif
  switch (channels) {
    case 1: return HostRowFrom<1>(0, in, sources, width, out, odd);
    case 2: return HostRowFrom<2>(0, in, sources, width, out, odd);
    case 3: return HostRowFrom<3>(0, in, sources, width, out, odd);
    default: return HostRowFrom<4>(0, in, sources, width, out, odd);
  }
}

void FileRow16(const uint16_t* result, const uint16_t* original, const uint64_t* odd,
               const int* slots, size_t channels, int64_t width, uint16_t* out) {
#if defined(__SSE2__)
  const bool in_order = channels >= 3 && slots[0] == 1 && slots[1] == 2 && slots[2] == 3;
  if (in_order && channels == 3) return FileRowOf<3>(result, original, odd, slots, width, out);
  if (in_order && channels == 4 && slots[3] == 0)
    return FileRowOf<4>(result, original, odd, slots, width, out);
#endif
  switch (channels) {
    case 1: return FileRowFrom<1>(0, result, original, odd, slots, width, out);
    case 2: return FileRowFrom<2>(0, result, original, odd, slots, width, out);
    case 3: return FileRowFrom<3>(0, result, original, odd, slots, width, out);
    default: return FileRowFrom<4>(0, result, original, odd, slots, width, out);
  }
}

}  // namespace qz::io
