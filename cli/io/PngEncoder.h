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

// Encodes `header.height` rows from `rows` as a PNG into `sink`. `header` holds 8- or 16-bit
// samples in the order Y, Y+A, RGB or RGBA. Returns false as soon as the sink does. Throws what
// `rows` throws (StopRequested).
bool EncodePng(const FileHeader& header, const RowSource& rows, const WriteSettings& settings,
               const ByteSink& sink);

}  // namespace qz::io
