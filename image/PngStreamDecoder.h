// SPDX-License-Identifier: GPL-2.0-or-later
// A PNG's image data inflated by ISA-L as it is read from the file, unfiltered (PngUnfilter.h) and
// widened where the file's samples are not the reader's (palettes, depths below 8, colour keys) a
// band of rows at a time, for the whole frame or for bands from the top down alike.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

// Decodes the frame of a PNG that is not interlaced, holding a window of the file, the inflater's
// state and a band of rows (a few MiB at most whatever the frame's size).
class PngStreamDecoder {
 public:
  // For the frame of `file`, laid out as `layout` (with a palette when its colour type is 3),
  // `header` the rows the reader gives (width, height, type, channels); `walk` what WalkPngChunks
  // found: image_data where the IDAT chunks lie, empty only when the file ends early.
  PngStreamDecoder(InputFile& file, const FileHeader& header, const PngLayout& layout,
                   const PngChunkWalk& walk);
  ~PngStreamDecoder();
  PngStreamDecoder(const PngStreamDecoder&) = delete;
  PngStreamDecoder& operator=(const PngStreamDecoder&) = delete;

  // Decodes the next `rows` rows (the frame's from the top down, the last call's rows past the
  // frame ignored) into `sink` in bands: 16-bit samples in host order, grey below 8 bits scaled
  // to 8, a palette's or key's alpha as a fourth channel, an index past the palette black and
  // opaque (as libspng gives it). Once the last row is given, inflates the stream to its end,
  // checking its Adler-32, unless more than the rows' own bytes lie past them. Bad data throws
  // ToolError naming the file in libspng's words: an IDAT chunk whose CRC does not match
  // ("invalid chunk checksum"), a bad stream or Adler-32 ("IDAT stream error"), a row filter PNG
  // does not have ("invalid scanline filter"), a stream that ends before the last row ("IDAT
  // stream too short", or "truncated, its PNG data ends early" when the file ends in the image
  // data); rows before the fault may have been given. Any thread may call it, one call at a time;
  // where the sink has two threads, Take is called from a thread of the decoder's own.
  void ReadRows(int64_t rows, RowSink& sink);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace qz::io
