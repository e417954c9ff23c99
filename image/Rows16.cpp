// SPDX-License-Identifier: GPL-2.0-or-later
// The 16-bit row conversions: one pass per row over fixed channel counts, sixteen pixels (one
// word of odd-code bits) at a time.
#include "Rows16.h"

#include "../support/Scale16.h"

namespace qz::io {

namespace {

using qz::support::FileValueOf16;
using qz::support::HostValueOf16;
using qz::support::IsOddCode;
using qz::support::OddCodeOf;

// The pixels of one word of odd-code bits: four bits a pixel.
constexpr int64_t kPixelsPerWord = 16;

template <size_t kChannels>
void HostRowOf(const uint16_t* __restrict in, const int sources[4], int64_t width,
               uint16_t* __restrict out, uint64_t* odd) {
  // A missing alpha reads as code 65535: host white, and never odd.
  const int alpha = sources[0];
  const int red = sources[1], green = sources[2], blue = sources[3];
  for (int64_t first = 0; first < width; first += kPixelsPerWord) {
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
void FileRowOf(const uint16_t* __restrict result, const uint16_t* __restrict original,
               const uint64_t* odd, const int* slots, int64_t width, uint16_t* __restrict out) {
  int at[kChannels];
  for (size_t c = 0; c < kChannels; ++c) at[c] = slots[c];
  for (int64_t x = 0; x < width; ++x)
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

}  // namespace

void HostRow16(const uint16_t* in, size_t channels, const int sources[4], int64_t width,
               uint16_t* out, uint64_t* odd) {
  switch (channels) {
    case 1: return HostRowOf<1>(in, sources, width, out, odd);
    case 2: return HostRowOf<2>(in, sources, width, out, odd);
    case 3: return HostRowOf<3>(in, sources, width, out, odd);
    default: return HostRowOf<4>(in, sources, width, out, odd);
  }
}

void FileRow16(const uint16_t* result, const uint16_t* original, const uint64_t* odd,
               const int* slots, size_t channels, int64_t width, uint16_t* out) {
  switch (channels) {
    case 1: return FileRowOf<1>(result, original, odd, slots, width, out);
    case 2: return FileRowOf<2>(result, original, odd, slots, width, out);
    case 3: return FileRowOf<3>(result, original, odd, slots, width, out);
    default: return FileRowOf<4>(result, original, odd, slots, width, out);
  }
}

}  // namespace qz::io
