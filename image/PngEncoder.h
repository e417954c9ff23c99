// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG encoder: rows filtered and deflated in bands on every thread, the bands' independent
// deflate streams joined into one zlib stream, and the colour chunks a PNG input carried.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Codec.h"

namespace qz::io {

// A chunk's type and data, as stored.
struct PngChunk {
  std::array<char, 4> type;
  std::vector<uint8_t> data;
};

// The colour-space and metadata chunks of a PNG, kept from a PNG input for a PNG output (the ICC
// profile travels in FileHeader::icc_profile, to any format).
struct PngHeader : CodecHeader {
  std::string icc_name;                                    // iCCP's profile name
  std::optional<uint8_t> srgb_intent;                      // sRGB
  std::optional<uint32_t> gamma;                           // gAMA, times 100000
  std::optional<std::array<uint32_t, 8>> chromaticities;   // cHRM: white, red, green, blue x,y
  std::optional<std::array<uint32_t, 2>> pixels_per_unit;  // pHYs x, y
  uint8_t pixels_per_metre = 0;                            // pHYs unit: 1 for metres, 0 unknown
  std::vector<PngChunk> metadata;  // eXIf, tEXt, zTXt, iTXt as stored, written before the pixels
};

// Receives the encoded bytes in order; false stops the encoding (the sink keeps the reason).
using ByteSink = std::function<bool(const void* data, size_t bytes)>;

// A PNG encoded a group of rows at a time, from the top down: the chunks before the pixels when
// made, each group's bands as they are deflated, the trailer at Finish. Groups that start on a
// multiple of band_rows() give the same file as EncodePng. Each call returns false once the sink
// has, and throws what the rows throw (StopRequested).
class PngBandEncoder {
 public:
  // `header` and `settings` as EncodePng takes them; both stay valid until the encoder goes.
  PngBandEncoder(const FileHeader& header, const WriteSettings& settings, ByteSink sink);
  // Encodes rows [top, bottom) from `rows`, which is asked for those rows only: `top` is where the
  // previous group ended (0 first), a multiple of band_rows().
  bool Encode(int64_t top, int64_t bottom, const RowSource& rows);
  // Ends the stream and the file, every row having been encoded.
  bool Finish();
  // The rows each deflate stream of the file holds, the last excepted.
  int64_t band_rows() const { return band_rows_; }

 private:
  const FileHeader& header_;
  const WriteSettings& settings_;
  ByteSink sink_;
  int64_t band_rows_;
  std::vector<uint8_t> above_;  // the last row of the group before, as `rows` gave it
  uint32_t adler_ = 1;  // of every row encoded
  bool ok_ = true;
};

// Encodes `header.height` rows from `rows` as a PNG into `sink`. `header` holds 8- or 16-bit
// samples in the order Y, Y+A, RGB or RGBA. Returns false as soon as the sink does. Throws what
// `rows` throws (StopRequested).
bool EncodePng(const FileHeader& header, const RowSource& rows, const WriteSettings& settings,
               const ByteSink& sink);

}  // namespace qz::io
