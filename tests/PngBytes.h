// SPDX-License-Identifier: GPL-2.0-or-later
// PNG files made byte by byte, for the cases no encoder writes on request (colour keys, animation
// chunks, metadata after the pixels, lying headers), and the chunk list of a file.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A PNG chunk: length, type, data, CRC.
inline void AppendChunk(std::vector<uint8_t>& png, const char* type,
                        const std::vector<uint8_t>& data) {
  const auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(static_cast<uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
}

using PngChunkList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline std::vector<uint8_t> Deflated(const std::vector<uint8_t>& filtered) {
  uLongf bytes = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<uint8_t> deflated(bytes);
  compress(deflated.data(), &bytes, filtered.data(), static_cast<uLong>(filtered.size()));
  deflated.resize(bytes);
  return deflated;
}

// Rows (each `row_bytes` of samples as PNG stores them) filtered with type none and deflated:
// the data of an IDAT chunk, or of an fdAT one after its sequence number.
inline std::vector<uint8_t> DeflatedRows(const std::vector<uint8_t>& rows, uint32_t height) {
  const size_t row_bytes = rows.size() / height;
  std::vector<uint8_t> filtered;
  for (uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    filtered.insert(filtered.end(), rows.begin() + long(y * row_bytes),
                    rows.begin() + long((y + 1) * row_bytes));
  }
  return Deflated(filtered);
}

// The same rows of whole-byte pixels in Adam7's seven passes, as an interlaced IDAT holds them:
// each pass the pixels on its grid, its rows filtered with type none; a pass with no pixel has no
// rows.
inline std::vector<uint8_t> DeflatedAdam7Rows(const std::vector<uint8_t>& rows, uint32_t width,
                                              uint32_t height) {
  struct Pass {
    uint32_t x, y, dx, dy;
  };
  static constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const size_t pixel_bytes = rows.size() / height / width;
  std::vector<uint8_t> filtered;
  for (const Pass& pass : kPasses) {
    if (pass.x >= width) continue;
    for (uint32_t y = pass.y; y < height; y += pass.dy) {
      filtered.push_back(0);
      for (uint32_t x = pass.x; x < width; x += pass.dx) {
        const auto pixel = rows.begin() + long((size_t{y} * width + x) * pixel_bytes);
        filtered.insert(filtered.end(), pixel, pixel + long(pixel_bytes));
      }
    }
  }
  return Deflated(filtered);
}

// A whole PNG: IHDR, `before` the pixels, one IDAT of the rows (interlaced with Adam7 if asked,
// for whole-byte pixels), `after`, IEND.
inline std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, uint8_t bit_depth,
                                    uint8_t colour_type, const std::vector<uint8_t>& rows,
                                    const PngChunkList& before = {},
                                    const PngChunkList& after = {}, bool interlaced = false) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, uint8_t{interlaced}});
  AppendChunk(png, "IHDR", ihdr);
  for (const auto& [type, data] : before) AppendChunk(png, type.c_str(), data);
  AppendChunk(png, "IDAT", interlaced ? DeflatedAdam7Rows(rows, width, height)
                                      : DeflatedRows(rows, height));
  for (const auto& [type, data] : after) AppendChunk(png, type.c_str(), data);
  AppendChunk(png, "IEND", {});
  return png;
}

// Every chunk of a PNG after the signature, in order.
inline PngChunkList ChunksOf(const std::vector<uint8_t>& png) {
  PngChunkList chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (at + 12 + length > png.size()) break;
    chunks.emplace_back(
        std::string(png.begin() + long(at + 4), png.begin() + long(at + 8)),
        std::vector<uint8_t>(png.begin() + long(at + 8), png.begin() + long(at + 8 + length)));
    at += 12 + length;
  }
  return chunks;
}
