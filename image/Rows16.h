// SPDX-License-Identifier: GPL-2.0-or-later
// Rows of 16-bit file samples to the compositing host's 16-bit pixels and back, keeping each
// file code the effect left unchanged (support/Scale16.h's conversions and odd-code bits), at
// about the speed of memory for RGB and RGBA (SSE2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::io {

// Host pixels are four samples each, alpha, red, green, blue (slots 0 to 3).
// `sources[slot]`: the file channel that feeds each slot, -1 for an opaque alpha.

// Converts `width` pixels of `channels` interleaved codes at `in` into host pixels at `out`, and,
// when `odd` is not null, sets the OddCodes bits of the row's odd codes (it never clears one and
// writes only words that gain a bit, so that untouched pages stay uncommitted).
void HostRow16(const uint16_t* in, size_t channels, const int sources[4], int64_t width,
               uint16_t* out, uint64_t* odd);

// Converts `width` host pixels at `result` into `channels` interleaved codes at `out`, file
// channel c taken from slot `slots[c]`. With `original` (the source's host pixels) and its `odd`
// bits, a sample the effect left at the source's value gets the source's own code back.
void FileRow16(const uint16_t* result, const uint16_t* original, const uint64_t* odd,
               const int* slots, size_t channels, int64_t width, uint16_t* out);

}  // namespace qz::io
