// SPDX-License-Identifier: GPL-2.0-or-later
// Undoing PNG's row filters in place: sub by prefix sums over a register of pixels, up a row of
// bytes at a time, average and Paeth a pixel's bytes at once (two Paeth rows side by side where
// the pixel is small), for every pixel size PNG has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::io {

// Bytes after the last row that unfiltering may read and write back unchanged.
inline constexpr size_t kUnfilterPadding = 16;

// Unfilters `height` rows in place, each `stride` bytes after the previous: a filter type byte,
// then `stride - 1` bytes of pixels of `bpp` bytes (1 to 8: the file's bytes per pixel, 1 for
// depths below 8). The first row's neighbours above are `above`'s `stride - 1` bytes (the row
// before, unfiltered, followed by kUnfilterPadding readable bytes), or zeros when `above` is null
// (the frame's first row). The rows are followed by kUnfilterPadding bytes of the same buffer.
// Returns false at the first row whose filter type PNG does not have, or for a `bpp` outside 1
// to 8.
bool UnfilterRows(uint8_t* rows, size_t stride, size_t height, size_t bpp,
                  const uint8_t* above = nullptr);

}  // namespace qz::io
