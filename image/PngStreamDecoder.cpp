// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG stream decoder: the IDAT chunks' data fed from a window of the file to ISA-L's inflate
// (zlib wrapper, Adler-32 checked) with each chunk's CRC checked, a band of filtered rows inflated
// at a time, then unfiltered in place after the row above and converted to the reader's samples,
// on a thread of its own one band behind the inflating where the sink may use two threads.
#include "PngStreamDecoder.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "PngUnfilter.h"
#include "ReadWindow.h"

namespace qz::io {

namespace {

// Bytes of filtered rows inflated, unfiltered and handed over at a time: enough for the sink's
// conversions to spread over the threads, few enough to stay in the cache between the steps.
constexpr size_t kBandBytes = size_t{1} << 20;
// The file is read a window at a time: large reads, whatever the size of the IDAT chunks.
constexpr size_t kWindowBytes = size_t{1} << 20;

// ISA-L's inflate returns with the upper halves of the vector registers in use (its AVX2 code
// ends without vzeroupper), which makes the SSE code after it pay on every instruction: the
// unfiltering of a 4K photograph took 1.3x its time. Clearing them costs nothing.
inline void ClearUpperVectorHalves() {
#if defined(__x86_64__)
  static const bool kHasAvx = __builtin_cpu_supports("avx");
  if (kHasAvx) asm volatile("vzeroupper");
#endif
}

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
    above.reset(new uint8_t[stride + kUnfilterPadding]());
    for (Band& band : bands) {
      band.filtered.reset(new uint8_t[band_rows * stride + kUnfilterPadding]());
      if (!AsStored(layout) || header.type != SampleType::kU8)
        band.converted.reset(new uint8_t[band_rows * row_bytes]);
    }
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

  static uint32_t IdatCrc() {
    return crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>("IDAT"), 4);
  }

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

  // The next bytes of the current piece, a window's at most, summed into its CRC.
  std::pair<const uint8_t*, size_t> SumNext() {
    const PngDataPiece& p = data[piece];
    const size_t bytes = std::min<size_t>(p.bytes - piece_fed, window.capacity());
    const uint8_t* in = View(p.offset + piece_fed, bytes);
    piece_crc = crc32_gzip_refl(piece_crc, in, bytes);
    piece_fed += uint32_t(bytes);
    return {in, bytes};
  }

  // Gives the inflater the next bytes of the IDAT chunks' data, checking each chunk's CRC once
  // its data is all given (the inflater having taken all it was given). False when none is left.
  bool Feed() {
    for (; piece < data.size(); ++piece, piece_fed = 0, piece_crc = IdatCrc()) {
      if (piece_fed < data[piece].bytes) {
        const auto [in, bytes] = SumNext();
        inflater->next_in = const_cast<uint8_t*>(in);
        inflater->avail_in = uint32_t(bytes);
        return true;
      }
      CheckPieceCrc();
    }
    return false;
  }

  // Once the stream has ended: the rest of the chunk that ends it summed and its CRC checked.
  void EndPiece() {
    if (piece >= data.size()) return;
    while (piece_fed < data[piece].bytes) SumNext();
    CheckPieceCrc();
    piece = data.size();
  }

  // Inflates up to `bytes` into `out`, fewer only where the stream ends; returns how many.
  size_t Inflate(uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes && !stream_ended) {
      // New data only once the inflater has stopped for want of it: having read ahead, it may
      // hold the stream's last bits when its output was full, and the stream end where it does
      // however the rows are asked for.
      if (inflater->avail_in == 0 && starved) Feed();
      const auto room = uint32_t(std::min<size_t>(bytes - done, size_t{1} << 30));
      inflater->next_out = out + done;
      inflater->avail_out = room;
      const uint32_t given = inflater->avail_in;
      const int ret = isal_inflate(inflater.get());
      ClearUpperVectorHalves();
      if (ret != ISAL_DECOMP_OK) Invalid("IDAT stream error");
      done += room - inflater->avail_out;
      starved = inflater->avail_out != 0;
      if (inflater->block_state == ISAL_BLOCK_FINISH) {
        stream_ended = true;
        EndPiece();
      } else if (inflater->avail_out == room && given == 0 && piece >= data.size()) {
        RanOut();  // nothing more came of nothing more given
      }
    }
    return done;
  }

  // A band of rows, inflated then unfiltered and converted.
  struct Band {
    std::unique_ptr<uint8_t[]> filtered;   // its rows, then kUnfilterPadding bytes
    std::unique_ptr<uint8_t[]> converted;  // in the reader's samples, unless the file's are
  };

  // Unfilters `count` rows of `band`, frame rows from `first`, after the row above (the last
  // band's last row), keeps the last of them for the next band, and hands them over as the
  // reader gives them. Bands go through here one at a time, from the top down.
  void UnfilterAndDeliver(Band& band, int64_t first, size_t count, RowSink& sink) {
    if (!UnfilterRows(band.filtered.get(), stride, count, bpp, first ? above.get() + 1 : nullptr))
      Invalid("invalid scanline filter");
    std::memcpy(above.get(), band.filtered.get() + (count - 1) * stride, stride);
    const uint8_t* rows = band.filtered.get() + 1;
    if (!band.converted) {
      sink.Take(first, int64_t(count), rows, stride);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      uint8_t* out = band.converted.get() + i * row_bytes;
      if (AsStored(layout))
        SwapRow(rows + i * stride, out, row_bytes);
      else
        WidenRow(layout, header, rows + i * stride, out);
    }
    sink.Take(first, int64_t(count), band.converted.get(), row_bytes);
  }

  void ReadRows(int64_t rows, RowSink& sink) {
    const int64_t last = std::min(header.height, next_row + std::max<int64_t>(rows, 0));
    // With two threads, each band is unfiltered and handed over while the next is inflated into
    // the other band; every band is handed over before this returns.
    bool pipelined = sink.threads() > 1;
    std::future<void> behind;
    for (int which = 0; next_row < last; which ^= 1) {
      Band& band = bands[which];
      const int64_t first = next_row;
      const size_t count = std::min(band_rows, size_t(last - first));
      try {
        if (Inflate(band.filtered.get(), count * stride) != count * stride) RanOut();
      } catch (...) {
        if (behind.valid()) behind.get();  // a fault in the rows above is the one to report
        throw;
      }
      next_row += int64_t(count);
      if (behind.valid()) behind.get();
      if (pipelined) {
        try {
          behind = std::async(std::launch::async, [this, &band, first, count, &sink] {
            UnfilterAndDeliver(band, first, count, sink);
          });
          continue;
        } catch (const std::system_error&) {
          pipelined = false;  // the system starts no more threads: the rest is unfiltered here
        }
      }
      UnfilterAndDeliver(band, first, count, sink);
    }
    if (behind.valid()) behind.get();
    // The rest of the stream, whose bytes past the frame's rows are not the frame's, for its
    // Adler-32 and its chunks' CRCs; but no more of it than the rows' own bytes, so that a small
    // file cannot make the reader inflate gigabytes nobody reads (past that, the stream is left as
    // libspng leaves any stream after the last row, unchecked).
    if (next_row == header.height)
      for (uint64_t past = 0; !stream_ended && past < uint64_t(stride) * size_t(header.height);)
        past += Inflate(bands[0].filtered.get(), band_rows * stride);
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
  bool starved = true;  // the inflater stopped with room for output left: it wants more data
  size_t stride = 0, bpp = 0, row_bytes = 0, band_rows = 0;
  Band bands[2];
  std::unique_ptr<uint8_t[]> above;  // the last row unfiltered, then kUnfilterPadding bytes
  int64_t next_row = 0;
};

PngStreamDecoder::PngStreamDecoder(InputFile& file, const FileHeader& header,
                                   const PngLayout& layout, const PngChunkWalk& walk)
    : stream_(std::make_unique<Stream>(file, header, layout, walk)) {}

PngStreamDecoder::~PngStreamDecoder() = default;

void PngStreamDecoder::ReadRows(int64_t rows, RowSink& sink) { stream_->ReadRows(rows, sink); }

}  // namespace qz::io
