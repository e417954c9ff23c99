// SPDX-License-Identifier: GPL-2.0-or-later
// PNG's five row filters undone in place, with SSE2 where the machine has it.
#include "PngUnfilter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qz::io {

namespace {

#if defined(__SSE2__)
// A pixel of up to 8 bytes (PNG's largest, 16-bit RGBA) in 16-bit lanes, and back: the filters
// that depend on the pixel to the left go a pixel at a time, each pixel's bytes at once. A load
// takes 8 bytes whatever the pixel's size (rows are followed by padding); lanes past
// the pixel are never stored.
inline __m128i LoadPixel(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
template <size_t kBpp>
inline void StorePixel(uint8_t* p, __m128i lanes) {
  const auto v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
  std::memcpy(p, &v, kBpp);
}
inline __m128i Low8(__m128i lanes) { return _mm_and_si128(lanes, _mm_set1_epi16(0xFF)); }
inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
inline __m128i Choose(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The Paeth prediction of each 16-bit lane: the neighbour nearest a + b - c, ties going to a,
// then b.
inline __m128i PaethOf(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = Abs16(_mm_sub_epi16(b, c)), pb = Abs16(_mm_sub_epi16(a, c));
  const __m128i pc = Abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
  return Choose(_mm_cmpeq_epi16(least, pa), a, Choose(_mm_cmpeq_epi16(least, pb), b, c));
}

// Sub, average and Paeth, whose left neighbour is the pixel just unfiltered.
template <int kType, size_t kBpp>
void UnfilterByPixel(uint8_t* row, const uint8_t* above, size_t bytes) {
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < bytes; i += kBpp) {
    const __m128i x = LoadPixel(row + i);
    __m128i predicted;
    if constexpr (kType == 1) {
      predicted = a;
    } else {
      const __m128i b = LoadPixel(above + i);
      if constexpr (kType == 3) {
        predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
      } else {
        predicted = PaethOf(a, b, c);
      }
      c = b;
    }
    a = Low8(_mm_add_epi16(x, predicted));
    StorePixel<kBpp>(row + i, a);
  }
}

// Sub over a register at a time: the whole pixels that fit in 16 bytes, each the sum of itself
// and every filtered pixel before it in the register (prefix sums by shifts of one, two, four
// pixels), plus the last pixel of the register before, which the same sums spread to every
// place. The bytes past the register's pixels are stored back as they were loaded. Loads reach
// up to 16 + 16 bytes past a register's start: into the next row, or the padding.
template <size_t kShift, size_t kBytes>
inline __m128i PrefixSums(__m128i v) {
  if constexpr (kShift < kBytes)
    return PrefixSums<kShift * 2, kBytes>(_mm_add_epi8(v, _mm_slli_si128(v, kShift)));
  else
    return v;
}

template <size_t kBytes>
constexpr std::array<uint8_t, 16> kInGroup = [] {
  std::array<uint8_t, 16> mask{};
  for (size_t i = 0; i < kBytes; ++i) mask[i] = 0xFF;
  return mask;
}();

template <size_t kBpp>
void UnsubByRegister(uint8_t* row, size_t bytes) {
  constexpr size_t kBytes = 16 / kBpp * kBpp;
  const __m128i in_group =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInGroup<kBytes>.data()));
  __m128i carry = _mm_setzero_si128();  // the last pixel unfiltered, in every pixel's place
  size_t i = 0;
  // Each register is loaded before the one ahead of it is stored, whose last bytes it shares
  // (unchanged): a load of bytes just stored would wait for the store.
  __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  for (; i + kBytes <= bytes; i += kBytes) {
    auto* at = reinterpret_cast<__m128i*>(row + i);
    const __m128i loaded = ahead;
    ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + kBytes));
    const __m128i sums =
        _mm_add_epi8(PrefixSums<kBpp, kBytes>(_mm_and_si128(loaded, in_group)), carry);
    _mm_storeu_si128(at, Choose(in_group, sums, loaded));
    const __m128i last = _mm_srli_si128(_mm_and_si128(sums, in_group), kBytes - kBpp);
    carry = _mm_and_si128(PrefixSums<kBpp, kBytes>(last), in_group);
  }
  for (size_t j = i < kBpp ? kBpp : i; j < bytes; ++j) row[j] = uint8_t(row[j] + row[j - kBpp]);
}

// Two Paeth rows of pixels of at most 4 bytes at once, the second a pixel behind the first:
// lanes 0 to 3 unfilter pixel i of `row`, lanes 4 to 7 pixel i - 1 of `next`, whose neighbour
// above is the pixel the first lanes gave the step before. Paeth is a chain from each pixel to
// the next; two chains side by side take little longer than one.
template <size_t kBpp>
void UnpaethPair(uint8_t* row, uint8_t* next, const uint8_t* above, size_t bytes) {
  static_assert(kBpp <= 4);
  const __m128i x0 = LoadPixel(row), b0 = LoadPixel(above);
  __m128i a = Low8(_mm_add_epi16(x0, PaethOf(_mm_setzero_si128(), b0, _mm_setzero_si128())));
  StorePixel<kBpp>(row, a);
  a = _mm_move_epi64(a);  // the second row's pixel 0 has nothing to its left or above-left
  __m128i c = _mm_move_epi64(b0);
  for (size_t i = kBpp; i <= bytes; i += kBpp) {
    const __m128i x = _mm_unpacklo_epi64(LoadPixel(row + i), LoadPixel(next + i - kBpp));
    const __m128i b = _mm_unpacklo_epi64(LoadPixel(above + i), a);
    a = Low8(_mm_add_epi16(x, PaethOf(a, b, c)));
    c = b;
    alignas(16) uint8_t bytes_out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes_out), _mm_packus_epi16(a, a));
    if (i < bytes) std::memcpy(row + i, bytes_out, kBpp);
    std::memcpy(next + i - kBpp, bytes_out + 4, kBpp);
  }
}
#else
inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

template <int kType, size_t kBpp>
void UnfilterByPixel(uint8_t* row, const uint8_t* above, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    const int a = i >= kBpp ? row[i - kBpp] : 0, b = above[i];
    const int c = i >= kBpp ? above[i - kBpp] : 0;
    const int predicted = kType == 1 ? a : kType == 3 ? (a + b) >> 1 : Paeth(a, b, c);
    row[i] = uint8_t(row[i] + predicted);
  }
}
#endif

// Undoes filter `type` on `row` (`bytes` bytes, kBpp bytes a pixel) given the row above,
// unfiltered; false for a type PNG does not have.
template <size_t kBpp>
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* above, size_t bytes) {
  switch (type) {
    case 0: return true;
    case 1:
#if defined(__SSE2__)
      UnsubByRegister<kBpp>(row, bytes);
#else
      UnfilterByPixel<1, kBpp>(row, above, bytes);
#endif
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + above[i]);
      return true;
    case 3: UnfilterByPixel<3, kBpp>(row, above, bytes); return true;
    case 4: UnfilterByPixel<4, kBpp>(row, above, bytes); return true;
    default: return false;
  }
}

using UnfilterFn = bool (*)(uint8_t, uint8_t*, const uint8_t*, size_t);
using PairFn = void (*)(uint8_t*, uint8_t*, const uint8_t*, size_t);

// How rows of one pixel size are unfiltered: one at a time, and two Paeth rows at once where the
// pixel is small enough to go two to a register.
struct Unfilters {
  UnfilterFn one = nullptr;
  PairFn paeth_pair = nullptr;
};

// Those of a pixel size: 1 to 8 bytes, grey 8-bit to RGBA 16-bit.
Unfilters UnfiltersFor(size_t bpp) {
  static constexpr UnfilterFn kOne[] = {Unfilter<1>, Unfilter<2>, Unfilter<3>, Unfilter<4>,
                                        Unfilter<5>, Unfilter<6>, Unfilter<7>, Unfilter<8>};
#if defined(__SSE2__)
  static constexpr PairFn kPair[] = {UnpaethPair<1>, UnpaethPair<2>, UnpaethPair<3>,
                                     UnpaethPair<4>};
#endif
  if (bpp < 1 || bpp > 8) return {};
  Unfilters unfilters{kOne[bpp - 1]};
#if defined(__SSE2__)
  if (bpp <= 4) unfilters.paeth_pair = kPair[bpp - 1];
#endif
  return unfilters;
}

}  // namespace

bool UnfilterRows(uint8_t* rows, size_t stride, size_t height, size_t bpp,
                  const uint8_t* above_first) {
  const Unfilters unfilters = UnfiltersFor(bpp);
  if (!unfilters.one || stride == 0) return false;
  const size_t row_bytes = stride - 1;
  std::vector<uint8_t> zeros;
  if (!above_first) {
    zeros.assign(row_bytes + kUnfilterPadding, 0);
    above_first = zeros.data();
  }
  for (size_t y = 0; y < height;) {
    uint8_t* row = rows + y * stride;
    const uint8_t* above = y ? row + 1 - stride : above_first;
    if (unfilters.paeth_pair && row[0] == 4 && y + 1 < height && row[stride] == 4) {
      unfilters.paeth_pair(row + 1, row + 1 + stride, above, row_bytes);
      y += 2;
    } else {
      if (!unfilters.one(row[0], row + 1, above, row_bytes)) return false;
      ++y;
    }
  }
  return true;
}

}  // namespace qz::io
