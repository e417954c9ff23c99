// SPDX-License-Identifier: GPL-2.0-or-later
// A PNG's image data inflated whole with libdeflate, about three times zlib's speed, then
// unfiltered (PngUnfilter.h), widened where the file's samples are not the reader's (palettes,
// depths below 8, colour keys) and handed over in bands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Codec.h"
#include "ImageFiles.h"
#include "PngChunks.h"

namespace qz::io {

// How a PNG stores its samples, as IHDR, PLTE and tRNS tell.
struct PngLayout {
  uint8_t bit_depth = 8;    // 1, 2, 4, 8 or 16
  uint8_t colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  // A palette's colours, each with its alpha from tRNS (opaque past tRNS's entries).
  std::vector<std::array<uint8_t, 4>> palette;
  // tRNS's colour key of a grey (one value) or RGB file: pixels equal to it are transparent.
  std::optional<std::array<uint16_t, 3>> key;
};

// The bytes the whole-frame decoder holds at most for a frame, beside its world, when that is
// more than the frame's own world: every PNG of up to 8K in RGBA at 8 bits.
inline constexpr uint64_t kWholeFrameBytes = uint64_t{256} << 20;

// Decodes the frame of `file` (a PNG that is not interlaced, laid out as `layout`; `header` the
// rows the reader gives: width, height, type, channels; `data` where its IDAT chunks' data lies)
// into `sink`, 16-bit samples in host order, grey below 8 bits scaled to 8, a palette's or key's
// alpha as a fourth channel. Only when the compressed data and the inflated rows together need no
// more than kWholeFrameBytes, or than the frame's world, which the caller has allocated. Returns
// false, having given the sink nothing, when it does not decode this way (too large, or anything
// wrong with the data: a bad checksum, a short or bad stream, an unknown filter, a palette index
// past the palette), so that the caller's own decoder reads the file and reports what is wrong as
// it always has.
bool InflateWholeFrame(InputFile& file, const FileHeader& header, const PngLayout& layout,
                       const std::vector<PngDataPiece>& data, RowSink& sink);

}  // namespace qz::io
