// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-frame PNG decoder: the IDAT chunks' data checked by their CRCs, one zlib stream
// inflated by libdeflate into the filtered rows, the rows unfiltered in place, then converted to
// the reader's samples band by band.
#include "PngInflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "PngUnfilter.h"
#include "ReadWindow.h"

namespace qz::io {

namespace {

uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads the pieces into one buffer, checking each chunk's CRC; false on a short read or bad CRC.
// The chunks lie one after another, so a window read ahead serves most of them.
bool ReadPieces(InputFile& input, const std::vector<PngDataPiece>& pieces, uint8_t* out) {
  ReadWindow file(input);
  const uint32_t idat = libdeflate_crc32(0, "IDAT", 4);
  for (const PngDataPiece& piece : pieces) {
    uint8_t crc[4];
    if (!file.ReadAt(piece.offset, out, piece.bytes) ||
        !file.ReadAt(piece.offset + piece.bytes, crc, sizeof crc) ||
        libdeflate_crc32(idat, out, piece.bytes) != Big32(crc))
      return false;
    out += piece.bytes;
  }
  return true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The samples of a pixel as the file stores it (a palette index being one).
size_t FileChannels(const PngLayout& layout) {
  switch (layout.colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Sample `x` of a row of samples of `depth` bits (1, 2, 4, 8 or 16), as PNG packs them: high bits
// first, 16-bit big-endian.
inline uint16_t SampleAt(const uint8_t* row, size_t x, unsigned depth) {
  if (depth == 8) return row[x];
  if (depth == 16) return uint16_t(row[2 * x] << 8 | row[2 * x + 1]);
  const size_t bit = x * depth;
  return uint16_t((row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
}

// Converts one unfiltered file row into the reader's row: palette entries looked up, grey below
// 8 bits scaled to 8, the colour key's alpha added, 16-bit samples in host order.
void WidenRow(const PngLayout& layout, const FileHeader& header, const uint8_t* in, uint8_t* out) {
  const auto width = static_cast<size_t>(header.width);
  const unsigned depth = layout.bit_depth;
  if (layout.colour_type == 3) {
    const size_t channels = header.channels.size();
    for (size_t x = 0; x < width; ++x)
      std::memcpy(out + x * channels, layout.palette[SampleAt(in, x, depth)].data(), channels);
    return;
  }
  const size_t file_channels = FileChannels(layout);
  const size_t out_channels = header.channels.size();
  const uint16_t scale = depth < 8 ? uint16_t(255 / ((1u << depth) - 1)) : 1;
  const uint16_t opaque = depth == 16 ? 0xFFFF : 0xFF;
  auto* out16 = reinterpret_cast<uint16_t*>(out);
  for (size_t x = 0; x < width; ++x) {
    bool keyed = layout.key.has_value();
    for (size_t c = 0; c < file_channels; ++c) {
      const uint16_t v = SampleAt(in, x * file_channels + c, depth);
      keyed = keyed && v == (*layout.key)[c];
      const auto value = uint16_t(v * scale);
      // A keyed grey file is read as RGB, its grey in each.
      for (size_t into = c; into < (layout.key && file_channels == 1 ? 3 : c + 1); ++into) {
        if (depth == 16)
          out16[x * out_channels + into] = value;
        else
          out[x * out_channels + into] = uint8_t(value);
      }
    }
    if (layout.key) {
      const uint16_t alpha = keyed ? 0 : opaque;
      if (depth == 16)
        out16[x * out_channels + 3] = alpha;
      else
        out[x * out_channels + 3] = uint8_t(alpha);
    }
  }
}

// Whether the file's rows are the reader's, bar 16-bit byte order.
bool AsStored(const PngLayout& layout) {
  return layout.bit_depth >= 8 && layout.colour_type != 3 && !layout.key;
}

// Whether every index of the unfiltered rows names an entry of the palette.
bool IndicesInPalette(const PngLayout& layout, const uint8_t* rows, size_t stride, size_t height,
                      size_t width) {
  const size_t entries = layout.palette.size();
  if (entries >= (size_t{1} << layout.bit_depth)) return true;
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      if (SampleAt(rows + y * stride + 1, x, layout.bit_depth) >= entries) return false;
  return true;
}

}  // namespace

bool InflateWholeFrame(InputFile& file, const FileHeader& header, const PngLayout& layout,
                       const std::vector<PngDataPiece>& data, RowSink& sink) {
  const auto width = static_cast<size_t>(header.width);
  const auto height = static_cast<size_t>(header.height);
  const size_t file_channels = FileChannels(layout);
  const size_t bits = file_channels * layout.bit_depth;
  const size_t file_row_bytes = (width * bits + 7) / 8, stride = file_row_bytes + 1;
  const size_t sample = SampleBytes(header.type);
  const uint64_t world_bytes = uint64_t(width) * height * 4 * sample;
  uint64_t compressed_bytes = 0;
  for (const PngDataPiece& piece : data) compressed_bytes += piece.bytes;
  const uint64_t held = compressed_bytes + uint64_t(stride) * height;
  if (data.empty() || held > std::max(world_bytes, kWholeFrameBytes) ||
      (layout.colour_type == 3 && layout.palette.empty()))
    return false;
  std::unique_ptr<uint8_t[]> rows(new uint8_t[stride * height + kUnfilterPadding]);
  std::memset(rows.get() + stride * height, 0, kUnfilterPadding);
  {
    std::unique_ptr<uint8_t[]> compressed(new uint8_t[size_t(compressed_bytes)]);
    if (!ReadPieces(file, data, compressed.get())) return false;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) throw std::bad_alloc();
    size_t inflated = 0;
    if (libdeflate_zlib_decompress(inflater.get(), compressed.get(), size_t(compressed_bytes),
                                   rows.get(), stride * height, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != stride * height)
      return false;
  }
  // Unfiltered and checked first, all of it, so that bad data is found before the sink has a row.
  if (!UnfilterRows(rows.get(), stride, height, std::max<size_t>(1, bits / 8))) return false;
  if (layout.colour_type == 3 && !IndicesInPalette(layout, rows.get(), stride, height, width))
    return false;
  const size_t row_bytes = header.RowBytes();
  // Bands of about 4 MiB, each converted on the image layer's threads.
  const size_t band = std::max<size_t>(1, (size_t{4} << 20) / std::max(stride, row_bytes));
  if (AsStored(layout) && sample == 1) {
    for (size_t first = 0; first < height; first += band)
      sink.Take(int64_t(first), int64_t(std::min(band, height - first)),
                rows.get() + first * stride + 1, stride);
    return true;
  }
  if (AsStored(layout)) {
    // The sink takes 16-bit samples aligned and in host order, where PNG's are big-endian and
    // each row follows its filter byte: the rows are moved together over the filter bytes (each
    // lands before where it lay) and swapped.
    for (size_t y = 0; y < height; ++y) {
      uint8_t* row = rows.get() + y * row_bytes;
      std::memmove(row, rows.get() + y * stride + 1, row_bytes);
      for (size_t i = 0; i + 1 < row_bytes; i += 2) std::swap(row[i], row[i + 1]);
    }
    for (size_t first = 0; first < height; first += band)
      sink.Take(int64_t(first), int64_t(std::min(band, height - first)),
                rows.get() + first * row_bytes, row_bytes);
    return true;
  }
  std::vector<uint16_t> widened((row_bytes * std::min(band, height) + 1) / 2);
  auto* out = reinterpret_cast<uint8_t*>(widened.data());
  for (size_t first = 0; first < height; first += band) {
    const size_t count = std::min(band, height - first);
    for (size_t i = 0; i < count; ++i)
      WidenRow(layout, header, rows.get() + (first + i) * stride + 1, out + i * row_bytes);
    sink.Take(int64_t(first), int64_t(count), out, row_bytes);
  }
  return true;
}

}  // namespace qz::io
