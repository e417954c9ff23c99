// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG stream decoder: the IDAT chunks' data fed from a window of the file to ISA-L's inflate
// (zlib wrapper, Adler-32 checked) with each chunk's CRC checked, a band of filtered rows inflated
// at a time, unfiltered in place after the row above and converted to the reader's samples.
#include "PngStreamDecoder.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PngUnfilter.h"
#include "ReadWindow.h"

namespace qz::io {

namespace {

// Bytes of filtered rows inflated, unfiltered and handed over at a time: enough for the sink's
// conversions to spread over the threads, few enough to stay in the cache between the steps.
constexpr size_t kBandBytes = size_t{1} << 20;
// The file is read a window at a time: large reads, whatever the size of the IDAT chunks.
constexpr size_t kWindowBytes = size_t{1} << 20;

uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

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

// Converts one unfiltered file row into the reader's row: palette entries looked up (the palette
// holding an entry for every index the depth can store), grey below 8 bits scaled to 8, the
// colour key's alpha added, 16-bit samples in host order.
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

// A row of 16-bit samples, big-endian as PNG stores them, in host order.
void SwapRow(const uint8_t* in, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    out[i] = in[i + 1];
    out[i + 1] = in[i];
  }
}

// Whether the file's rows are the reader's, bar 16-bit byte order.
bool AsStored(const PngLayout& layout) {
  return layout.bit_depth >= 8 && layout.colour_type != 3 && !layout.key;
}

}  // namespace

struct PngStreamDecoder::Stream {
  Stream(InputFile& file_, const FileHeader& header_, const PngLayout& layout_,
         const PngChunkWalk& walk)
      : file(file_),
        header(header_),
        layout(layout_),
        data(walk.image_data),
        ends_early(walk.ends_early),
        window(file_, kWindowBytes),
        inflater(new inflate_state) {
    const size_t bits = FileChannels(layout) * layout.bit_depth;
    stride = (size_t(header.width) * bits + 7) / 8 + 1;
    bpp = std::max<size_t>(1, bits / 8);
    row_bytes = header.RowBytes();
    band_rows = std::clamp<size_t>(kBandBytes / std::max(stride, row_bytes), 1,
                                   size_t(header.height));
    // Slot 0 holds the row above the band, unfiltered; the band's rows follow it.
    filtered.reset(new uint8_t[(band_rows + 1) * stride + kUnfilterPadding]());
    if (!AsStored(layout) || header.type != SampleType::kU8)
      converted.reset(new uint8_t[band_rows * row_bytes]);
    if (layout.colour_type == 3)  // libspng gives an index past the palette as opaque black
      layout.palette.resize(std::max(layout.palette.size(), size_t{1} << layout.bit_depth),
                            {0, 0, 0, 255});
    isal_inflate_init(inflater.get());
    inflater->crc_flag = ISAL_ZLIB;
    piece_crc = IdatCrc();
  }

  [[noreturn]] void Invalid(const char* what) const {
    file.Fail(std::string("cannot read: not a valid PNG (") + what + ")");
  }

  // The stream ran out before its end.
  [[noreturn]] void RanOut() const {
    if (ends_early) file.Fail("cannot read: truncated, its PNG data ends early");
    Invalid("IDAT stream too short");
  }

  static uint32_t IdatCrc() { return crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>("IDAT"), 4); }

  // The bytes at `offset`, which the chunk walk found in the file.
  const uint8_t* View(uint64_t offset, size_t bytes) {
    const uint8_t* in = window.View(offset, bytes);
    if (!in) file.Fail("cannot read: truncated, its PNG data ends early");
    return in;
  }

  // Checks the CRC of the current piece, all of whose data has been summed.
  void CheckPieceCrc() {
    const PngDataPiece& p = data[piece];
    if (Big32(View(p.offset + p.bytes, 4)) != piece_crc) Invalid("invalid chunk checksum");
  }

  // Gives the inflater the next bytes of the IDAT chunks' data, checking each chunk's CRC once
  // its data is all given (the inflater having taken all it was given). False when none is left.
  bool Feed() {
    while (piece < data.size()) {
      const PngDataPiece& p = data[piece];
      if (piece_fed < p.bytes) {
        const size_t bytes = std::min<size_t>(p.bytes - piece_fed, window.capacity());
        const uint8_t* in = View(p.offset + piece_fed, bytes);
        piece_crc = crc32_gzip_refl(piece_crc, in, bytes);
        inflater->next_in = const_cast<uint8_t*>(in);
        inflater->avail_in = uint32_t(bytes);
        piece_fed += uint32_t(bytes);
        return true;
      }
      CheckPieceCrc();
      ++piece;
      piece_fed = 0;
      piece_crc = IdatCrc();
    }
    return false;
  }

  // Once the stream has ended: the rest of the chunk that ends it summed and its CRC checked.
  void EndPiece() {
    if (piece >= data.size()) return;
    const PngDataPiece& p = data[piece];
    while (piece_fed < p.bytes) {
      const size_t bytes = std::min<size_t>(p.bytes - piece_fed, window.capacity());
      piece_crc = crc32_gzip_refl(piece_crc, View(p.offset + piece_fed, bytes), bytes);
      piece_fed += uint32_t(bytes);
    }
    CheckPieceCrc();
    piece = data.size();
  }

  // Inflates up to `bytes` into `out`, fewer only where the stream ends; returns how many.
  size_t Inflate(uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes && !stream_ended) {
      if (inflater->avail_in == 0) Feed();
      const auto room = uint32_t(std::min<size_t>(bytes - done, size_t{1} << 30));
      inflater->next_out = out + done;
      inflater->avail_out = room;
      const uint32_t given = inflater->avail_in;
      if (isal_inflate(inflater.get()) != ISAL_DECOMP_OK) Invalid("IDAT stream error");
      done += room - inflater->avail_out;
      if (inflater->block_state == ISAL_BLOCK_FINISH) {
        stream_ended = true;
        EndPiece();
      } else if (inflater->avail_out == room && given == 0 && piece >= data.size()) {
        RanOut();  // nothing more came of nothing more given
      }
    }
    return done;
  }

  // Hands over `count` unfiltered rows from row `first`, as the reader gives them.
  void Deliver(RowSink& sink, int64_t first, size_t count) {
    const uint8_t* rows = filtered.get() + stride + 1;
    if (!converted) {
      sink.Take(first, int64_t(count), rows, stride);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      uint8_t* out = converted.get() + i * row_bytes;
      if (AsStored(layout))
        SwapRow(rows + i * stride, out, row_bytes);
      else
        WidenRow(layout, header, rows + i * stride, out);
    }
    sink.Take(first, int64_t(count), converted.get(), row_bytes);
  }

  void ReadRows(int64_t rows, RowSink& sink) {
    const int64_t last = std::min(header.height, next_row + std::max<int64_t>(rows, 0));
    while (next_row < last) {
      const size_t count = std::min(band_rows, size_t(last - next_row));
      uint8_t* band = filtered.get() + stride;
      if (Inflate(band, count * stride) != count * stride) RanOut();
      if (!UnfilterRows(band, stride, count, bpp, next_row ? filtered.get() + 1 : nullptr))
        Invalid("invalid scanline filter");
      Deliver(sink, next_row, count);
      std::memcpy(filtered.get(), band + (count - 1) * stride, stride);
      next_row += int64_t(count);
    }
    // The rest of the stream, whose bytes past the frame's rows are not the frame's, for its
    // Adler-32 and its chunks' CRCs.
    if (next_row == header.height)
      while (!stream_ended) Inflate(filtered.get() + stride, band_rows * stride);
  }

  InputFile& file;
  const FileHeader header;
  PngLayout layout;
  const std::vector<PngDataPiece> data;
  const bool ends_early;  // the file ends in or after the IDAT chunks, before IEND
  ReadWindow window;
  std::unique_ptr<inflate_state> inflater;
  size_t piece = 0;        // in `data`: the chunk being given to the inflater
  uint32_t piece_fed = 0;  // its bytes given so far
  uint32_t piece_crc = 0;  // the CRC of its type and of those bytes
  bool stream_ended = false;
  size_t stride = 0, bpp = 0, row_bytes = 0, band_rows = 0;
  std::unique_ptr<uint8_t[]> filtered;   // the row above, then a band of rows, then padding
  std::unique_ptr<uint8_t[]> converted;  // a band in the reader's samples, unless the file's are
  int64_t next_row = 0;
};

PngStreamDecoder::PngStreamDecoder(InputFile& file, const FileHeader& header,
                                   const PngLayout& layout, const PngChunkWalk& walk)
    : stream_(std::make_unique<Stream>(file, header, layout, walk)) {}

PngStreamDecoder::~PngStreamDecoder() = default;

void PngStreamDecoder::ReadRows(int64_t rows, RowSink& sink) { stream_->ReadRows(rows, sink); }

}  // namespace qz::io
