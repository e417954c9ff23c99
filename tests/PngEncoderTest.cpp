// SPDX-License-Identifier: GPL-2.0-or-later
// EncodePng in process, its bytes read back by independent decoders (zlib for the stream,
// OpenImageIO's libpng reader for the samples): 8- and 16-bit samples of every layout round trip
// exactly at every compression; a frame of many bands is one zlib stream in valid chunks, the same
// bytes on any number of threads; the colour and metadata chunks come out as given, before the
// pixels; and a sink that fails stops the encoding.
#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../image/PngEncoder.h"
#include "../support/ThreadPool.h"
#include "CaseName.h"
#include "PngBytes.h"

namespace {

using qz::io::Compression;
using qz::io::EncodePng;
using qz::io::FileHeader;
using qz::io::PngHeader;
using qz::io::SampleType;

constexpr Compression kCompressions[] = {Compression::kAuto, Compression::kNone,
                                         Compression::kFast, Compression::kSmall};

// A frame's header and its samples, native-endian and interleaved as FileHeader says.
struct Frame {
  FileHeader header;
  std::vector<uint8_t> samples;
};

// Rows of three kinds in blocks of 16, so that every filter type wins somewhere and `auto` meets
// bands that are two-level and bands that are not: noise, gradients, and runs of black and white.
Frame MakeFrame(int64_t width, int64_t height, std::vector<std::string> channels, SampleType type,
                unsigned seed = 1) {
  Frame frame{{.width = width, .height = height, .type = type, .channels = std::move(channels)}};
  const bool wide = type == SampleType::kU16;
  const uint32_t white = wide ? 65535 : 255;
  const size_t per_row = size_t(width) * frame.header.channels.size();
  frame.samples.resize(frame.header.RowBytes() * size_t(height));
  std::mt19937 rng(seed);
  for (int64_t y = 0; y < height; ++y) {
    const int kind = int(y / 16 % 3);
    for (size_t i = 0; i < per_row; ++i) {
      const uint32_t gradient = uint32_t(i * 3 + size_t(y) * 5) * (wide ? 257 : 1);
      const uint32_t value = kind == 0   ? uint32_t(rng()) & white
                             : kind == 1 ? gradient & white
                                         : (i / 5 + size_t(y)) % 2 * white;
      const size_t at = size_t(y) * per_row + i;
      if (wide) {
        const uint16_t sample = uint16_t(value);
        std::memcpy(&frame.samples[2 * at], &sample, 2);
      } else {
        frame.samples[at] = uint8_t(value);
      }
    }
  }
  return frame;
}

// Gives the frame's rows; thread-safe, as it only reads.
class FrameRows final : public qz::io::RowSource {
 public:
  explicit FrameRows(const Frame& frame) : frame_(frame) {}
  void Give(int64_t first, int64_t rows, void* samples, size_t stride) const override {
    const size_t row_bytes = frame_.header.RowBytes();
    for (int64_t r = 0; r < rows; ++r)
      std::memcpy(static_cast<uint8_t*>(samples) + size_t(r) * stride,
                  &frame_.samples[size_t(first + r) * row_bytes], row_bytes);
  }

 private:
  const Frame& frame_;
};

// Runs the bands on the pool, a few pieces of them to each thread, as the image layer spreads them.
qz::io::ParallelRowsFn OnPool(qz::support::ThreadPool& pool) {
  return [&pool](int64_t top, int64_t bottom, const std::function<void(int64_t, int64_t)>& band) {
    const int64_t rows = bottom - top;
    const int pieces = int(std::min<int64_t>(rows, int64_t{4} * pool.size()));
    pool.ParallelFor(pieces,
                     [&](int i) { band(top + rows * i / pieces, top + rows * (i + 1) / pieces); });
  };
}

// Encodes the frame on `threads` threads into `sink`; returns what EncodePng returns.
bool EncodeInto(const Frame& frame, Compression compression, int threads,
                const qz::io::ByteSink& sink) {
  qz::support::ThreadPool pool(threads);
  return EncodePng(frame.header, FrameRows(frame), {compression, OnPool(pool), pool.size()}, sink);
}

// The frame encoded into memory.
std::vector<uint8_t> Encode(const Frame& frame, Compression compression, int threads = 1) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(EncodeInto(frame, compression, threads, [&png](const void* data, size_t bytes) {
    png.insert(png.end(), static_cast<const uint8_t*>(data),
               static_cast<const uint8_t*>(data) + bytes);
    return true;
  }));
  return png;
}

uint32_t Big32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The chunks of a PNG after its signature, each CRC checked, IHDR first and IEND last and nothing
// after it, the IDAT chunks one run.
PngChunkList CheckedChunks(const std::vector<uint8_t>& png) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(png.size() >= 8 && std::equal(kSignature, kSignature + 8, png.begin()));
  const PngChunkList chunks = ChunksOf(png);
  size_t at = 8;
  for (const auto& [type, data] : chunks) {
    const uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(4 + data.size())));
    EXPECT_EQ(Big32(&png[at + 8 + data.size()]), crc) << type << " at byte " << at;
    at += 12 + data.size();
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  EXPECT_TRUE(chunks.size() >= 3 && chunks.front().first == "IHDR" &&
              chunks.back().first == "IEND");
  const auto is_idat = [](const auto& chunk) { return chunk.first == "IDAT"; };
  const auto first_idat = std::find_if(chunks.begin(), chunks.end(), is_idat);
  const auto past_idats = std::find_if_not(first_idat, chunks.end(), is_idat);
  EXPECT_EQ(std::find_if(past_idats, chunks.end(), is_idat), chunks.end()) << "IDATs apart";
  return chunks;
}

// The IDAT chunks' data, in order: the zlib stream.
std::vector<uint8_t> IdatStream(const PngChunkList& chunks) {
  std::vector<uint8_t> stream;
  for (const auto& [type, data] : chunks)
    if (type == "IDAT") stream.insert(stream.end(), data.begin(), data.end());
  return stream;
}

// The IDAT chunks' data inflated by zlib as one stream, which checks its header and Adler-32:
// every byte of the data is the stream's, and it holds each row after a filter type (0 to 4).
void ExpectOneZlibStream(const PngChunkList& chunks, const FileHeader& header) {
  std::vector<uint8_t> stream = IdatStream(chunks);
  const size_t filtered_row = header.RowBytes() + 1;
  std::vector<uint8_t> rows(filtered_row * size_t(header.height) + 1);
  uLongf rows_bytes = rows.size();
  uLong stream_bytes = stream.size();
  EXPECT_EQ(uncompress2(rows.data(), &rows_bytes, stream.data(), &stream_bytes), Z_OK);
  EXPECT_EQ(stream_bytes, stream.size()) << "data after the zlib stream";
  ASSERT_EQ(rows_bytes, filtered_row * size_t(header.height));
  for (size_t at = 0; at < rows_bytes; at += filtered_row) ASSERT_LE(rows[at], 4) << at;
}

// The samples OpenImageIO (libpng) decodes from the PNG in memory, native-endian, alpha as stored.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& png, const FileHeader& header) {
  OIIO::Filesystem::IOMemReader memory(png.data(), png.size());
  OIIO::Filesystem::IOProxy* proxy = &memory;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  const auto in = OIIO::ImageInput::open("frame.png", &config);
  if (!in) {
    ADD_FAILURE() << OIIO::geterror();
    return {};
  }
  EXPECT_EQ(in->spec().width, header.width);
  EXPECT_EQ(in->spec().height, header.height);
  EXPECT_EQ(in->spec().nchannels, int(header.channels.size()));
  std::vector<uint8_t> samples(header.RowBytes() * size_t(header.height));
  const OIIO::TypeDesc type =
      header.type == SampleType::kU16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
  EXPECT_TRUE(in->read_image(0, 0, 0, -1, type, samples.data())) << in->geterror();
  return samples;
}

// The whole check of one encoded frame: its chunks, its stream and its samples.
void ExpectValid(const std::vector<uint8_t>& png, const Frame& frame) {
  ExpectOneZlibStream(CheckedChunks(png), frame.header);
  EXPECT_TRUE(Decoded(png, frame.header) == frame.samples) << "samples differ";
}

// A string literal's bytes, the nulls inside it included.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&text)[N]) {
  return std::vector<uint8_t>(text, text + N - 1);
}

// Every sample comes back as it was, in every layout at every compression, under the IHDR of its
// layout. One test of a loop: each case takes a millisecond, a process of its own far more.
TEST(PngEncoderTest, SamplesRoundTripInEveryLayoutAtEveryCompression) {
  const struct {
    std::vector<std::string> channels;
    SampleType type;
    uint8_t bit_depth, colour_type;  // IHDR's
  } kLayouts[] = {
      {{"Y"}, SampleType::kU8, 8, 0},
      {{"Y", "A"}, SampleType::kU8, 8, 4},
      {{"R", "G", "B"}, SampleType::kU8, 8, 2},
      {{"R", "G", "B", "A"}, SampleType::kU8, 8, 6},
      {{"Y"}, SampleType::kU16, 16, 0},
      {{"Y", "A"}, SampleType::kU16, 16, 4},
      {{"R", "G", "B"}, SampleType::kU16, 16, 2},
      {{"R", "G", "B", "A"}, SampleType::kU16, 16, 6},
  };
  for (const auto& l : kLayouts) {
    const Frame frame = MakeFrame(37, 53, l.channels, l.type);
    for (const Compression compression : kCompressions) {
      SCOPED_TRACE(std::to_string(l.channels.size()) + " channels of " +
                   std::to_string(l.bit_depth) + " bits, compression " +
                   std::to_string(int(compression)));
      const std::vector<uint8_t> png = Encode(frame, compression);
      ExpectValid(png, frame);
      const std::vector<uint8_t> ihdr = CheckedChunks(png).front().second;
      ASSERT_EQ(ihdr.size(), 13u);
      EXPECT_EQ(Big32(&ihdr[0]), 37u);
      EXPECT_EQ(Big32(&ihdr[4]), 53u);
      EXPECT_EQ(ihdr[8], l.bit_depth);
      EXPECT_EQ(ihdr[9], l.colour_type);
      EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 10, ihdr.end()), std::vector<uint8_t>(3, 0));
    }
  }
}

// Frames of many bands (tall, narrow, one pixel wide, and of rows longer than a pack) make one
// valid zlib stream whose samples are the frame's, and the same bytes on any number of threads.
TEST(PngEncoderTest, ManyBandsMakeOneStreamWhateverTheThreads) {
  const struct {
    int64_t width, height;
    std::vector<std::string> channels;
    SampleType type;
  } kFrames[] = {{1, 5000, {"Y"}, SampleType::kU8},
                 {2, 1300, {"R", "G", "B"}, SampleType::kU16},
                 {40, 3000, {"Y", "A"}, SampleType::kU8},
                 {2100, 70, {"R", "G", "B", "A"}, SampleType::kU16}};
  for (const auto& f : kFrames) {
    const Frame frame = MakeFrame(f.width, f.height, f.channels, f.type, 7);
    for (const Compression compression : {Compression::kAuto, Compression::kNone}) {
      SCOPED_TRACE(std::to_string(f.width) + " wide, compression " +
                   std::to_string(int(compression)));
      const std::vector<uint8_t> one = Encode(frame, compression, 1);
      ExpectValid(one, frame);
      for (const int threads : {2, 5, 8})
        EXPECT_TRUE(Encode(frame, compression, threads) == one) << threads << " threads";
    }
  }
}

// The colour chunks carry the header's values, sRGB only where no ICC profile is given (PNG
// allows one of them), and the metadata chunks their bytes as stored, in order; all of them
// between IHDR and the first IDAT. A frame with no codec header gets none of them.
TEST(PngEncoderTest, HeaderChunksComeOutAsGivenBeforeThePixels) {
  auto png_header = std::make_shared<PngHeader>();
  png_header->srgb_intent = 1;
  png_header->gamma = 45455;
  png_header->chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  png_header->pixels_per_unit = {11811, 5906};
  png_header->pixels_per_metre = 1;
  // A text, an international text and an Exif block of no entries, as stored.
  png_header->metadata = {{{'t', 'E', 'X', 't'}, Bytes("Comment\0a frame")},
                          {{'i', 'T', 'X', 't'}, Bytes("Title\0\0\0\0\0shot")},
                          {{'e', 'X', 'I', 'f'}, Bytes("MM\0*\0\0\0\x08\0\0\0\0\0\0")}};
  Frame frame = MakeFrame(5, 4, {"R", "G", "B"}, SampleType::kU8);
  frame.header.codec = png_header;
  const auto Big32s = [](std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    return out;
  };
  std::vector<uint8_t> phys = Big32s({11811, 5906});
  phys.push_back(1);
  const PngChunkList kColour = {
      {"gAMA", Big32s({45455})},
      {"cHRM", Big32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000})},
      {"pHYs", phys},
      {"tEXt", png_header->metadata[0].data},
      {"iTXt", png_header->metadata[1].data},
      {"eXIf", png_header->metadata[2].data}};
  // The chunks between IHDR and the first IDAT.
  const auto BeforeThePixels = [](const std::vector<uint8_t>& png) {
    const PngChunkList chunks = CheckedChunks(png);
    const auto first_idat = std::find_if(chunks.begin(), chunks.end(),
                                         [](const auto& chunk) { return chunk.first == "IDAT"; });
    return PngChunkList(chunks.begin() + 1, first_idat);
  };

  const std::vector<uint8_t> with_srgb = Encode(frame, Compression::kAuto);
  ExpectValid(with_srgb, frame);
  PngChunkList expected = kColour;
  expected.insert(expected.begin(), {"sRGB", {1}});
  EXPECT_EQ(BeforeThePixels(with_srgb), expected);

  frame.header.icc_profile.resize(300);
  for (size_t i = 0; i < 300; ++i) frame.header.icc_profile[i] = uint8_t(i * 7);
  const PngChunkList with_profile = BeforeThePixels(Encode(frame, Compression::kAuto));
  ASSERT_EQ(with_profile.size(), kColour.size() + 1);
  EXPECT_EQ(PngChunkList(with_profile.begin() + 1, with_profile.end()), kColour);
  // iCCP: a name, its terminator, compression method 0, the profile deflated by zlib.
  const auto& [type, iccp] = with_profile.front();
  EXPECT_EQ(type, "iCCP");
  const size_t name_end = std::find(iccp.begin(), iccp.end(), 0) - iccp.begin();
  ASSERT_LT(name_end + 2, iccp.size());
  EXPECT_GE(name_end, 1u);
  EXPECT_EQ(iccp[name_end + 1], 0);
  std::vector<uint8_t> profile(frame.header.icc_profile.size());
  uLongf profile_bytes = profile.size();
  EXPECT_EQ(uncompress(profile.data(), &profile_bytes, &iccp[name_end + 2],
                       uLong(iccp.size() - name_end - 2)),
            Z_OK);
  EXPECT_EQ(profile, frame.header.icc_profile);

  frame.header.codec = nullptr;
  frame.header.icc_profile.clear();
  EXPECT_EQ(BeforeThePixels(Encode(frame, Compression::kAuto)), PngChunkList());
}

// A sink that refuses any write, the first to the last, is called no more and EncodePng returns
// false, on one thread as on several.
TEST(PngEncoderTest, ASinkThatFailsStopsTheEncoding) {
  const Frame frame = MakeFrame(9, 200, {"Y", "A"}, SampleType::kU8);
  for (const int threads : {1, 4}) {
    int writes = 0;  // of a whole encoding
    ASSERT_TRUE(EncodeInto(frame, Compression::kAuto, threads, [&writes](const void*, size_t) {
      ++writes;
      return true;
    }));
    ASSERT_GT(writes, 10);
    for (int refused = 1; refused <= writes; ++refused) {
      int calls = 0;
      EXPECT_FALSE(EncodeInto(frame, Compression::kAuto, threads,
                              [&](const void*, size_t) { return ++calls < refused; }))
          << refused;
      EXPECT_EQ(calls, refused) << threads << " threads";
    }
  }
}

// Under `auto` and `fast` each row takes the filter among none, sub and up whose bytes, as signed
// values, have the least sum of magnitudes (the first of them on a tie): in every layout, at
// widths on each side of sixteen bytes, on rows of noise, gradients and runs.
TEST(PngEncoderTest, EachRowTakesTheCheapestOfThreeFilters) {
  const struct {
    std::vector<std::string> channels;
    SampleType type;
  } kLayouts[] = {{{"Y"}, SampleType::kU8},
                  {{"R", "G", "B"}, SampleType::kU8},
                  {{"R", "G", "B", "A"}, SampleType::kU8},
                  {{"R", "G", "B"}, SampleType::kU16},
                  {{"R", "G", "B", "A"}, SampleType::kU16}};
  for (const auto& l : kLayouts)
    for (const int64_t width : {1, 3, 5, 6, 17, 37}) {
      const Frame frame = MakeFrame(width, 60, l.channels, l.type, 3);
      const FileHeader& header = frame.header;
      // The rows as PNG stores them: 16-bit samples big-endian.
      std::vector<uint8_t> stored = frame.samples;
      if (l.type == SampleType::kU16)
        for (size_t i = 0; i + 1 < stored.size(); i += 2) std::swap(stored[i], stored[i + 1]);
      const size_t row_bytes = header.RowBytes(), bpp = header.PixelBytes();
      for (const Compression compression : {Compression::kAuto, Compression::kFast}) {
        SCOPED_TRACE(std::to_string(header.channels.size()) + " channels, " +
                     std::to_string(width) + " wide, compression " +
                     std::to_string(int(compression)));
        const std::vector<uint8_t> stream = IdatStream(CheckedChunks(Encode(frame, compression)));
        std::vector<uint8_t> rows((row_bytes + 1) * 60);
        uLongf rows_bytes = rows.size();
        ASSERT_EQ(uncompress(rows.data(), &rows_bytes, stream.data(), uLong(stream.size())), Z_OK);
        const std::vector<uint8_t> zeros(row_bytes, 0);
        for (size_t y = 0; y < 60; ++y) {
          const uint8_t* row = &stored[y * row_bytes];
          const uint8_t* above = y ? row - row_bytes : zeros.data();
          uint64_t costs[3] = {0, 0, 0};
          for (size_t i = 0; i < row_bytes; ++i) {
            const uint8_t left = i >= bpp ? row[i - bpp] : 0;
            const uint8_t filtered[3] = {row[i], uint8_t(row[i] - left),
                                         uint8_t(row[i] - above[i])};
            for (int f = 0; f < 3; ++f) costs[f] += uint64_t(std::abs(int(int8_t(filtered[f]))));
          }
          const int cheapest = int(std::min_element(costs, costs + 3) - costs);
          ASSERT_EQ(rows[y * (row_bytes + 1)], cheapest)
              << "row " << y << ": costs " << costs[0] << ", " << costs[1] << ", " << costs[2];
        }
      }
    }
}

// The filtered rows of a PNG stream, inflated.
std::vector<uint8_t> FilteredRows(const std::vector<uint8_t>& png, const FileHeader& header) {
  const std::vector<uint8_t> stream = IdatStream(CheckedChunks(png));
  std::vector<uint8_t> rows((header.RowBytes() + 1) * size_t(header.height));
  uLongf rows_bytes = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &rows_bytes, stream.data(), uLong(stream.size())), Z_OK);
  return rows;
}

// Frames that are not two-level (a photograph's smooth waves with a grain) are deflated by `auto`
// and `fast` smaller than zlib's fastest level makes of the same filtered rows in one stream, at 8
// and 16 bits, with and without alpha (ISA-L's level 1 writes 4% to 10% less; zlib's level 1 in
// the encoder's bands, which restart its window, would write more).
TEST(PngEncoderTest, FramesOfManyLevelsTakeTheFastDeflateThatPacksBest) {
  const struct {
    std::vector<std::string> channels;
    SampleType type;
  } kLayouts[] = {{{"R", "G", "B"}, SampleType::kU8},
                  {{"R", "G", "B", "A"}, SampleType::kU8},
                  {{"R", "G", "B"}, SampleType::kU16}};
  for (const auto& l : kLayouts) {
    Frame frame{{.width = 512, .height = 512, .type = l.type, .channels = l.channels}};
    const size_t channels = l.channels.size();
    const bool wide = l.type == SampleType::kU16;
    frame.samples.resize(frame.header.RowBytes() * 512);
    std::mt19937 rng(9);
    for (int64_t y = 0; y < 512; ++y)
      for (int64_t x = 0; x < 512; ++x)
        for (size_t c = 0; c < channels; ++c) {
          const double wave =
              std::sin(double(x) * 0.02 * double(c + 1) + std::sin(double(y) * 0.01));
          const int v8 = std::clamp(int(128 + 100 * wave) + int(rng() % 9) - 4, 0, 255);
          const size_t at = (size_t(y) * 512 + size_t(x)) * channels + c;
          if (wide) {
            const uint16_t v = uint16_t(v8 * 257 + int(rng() % 64));
            std::memcpy(&frame.samples[2 * at], &v, 2);
          } else {
            frame.samples[at] = uint8_t(v8);
          }
        }
    for (const Compression compression : {Compression::kAuto, Compression::kFast}) {
      SCOPED_TRACE(std::to_string(channels) + " channels of " + (wide ? "16" : "8") +
                   " bits, compression " + std::to_string(int(compression)));
      const std::vector<uint8_t> png = Encode(frame, compression);
      ExpectValid(png, frame);
      const std::vector<uint8_t> rows = FilteredRows(png, frame.header);
      std::vector<uint8_t> level1(compressBound(uLong(rows.size())));
      uLongf level1_bytes = level1.size();
      ASSERT_EQ(compress2(level1.data(), &level1_bytes, rows.data(), uLong(rows.size()), 1), Z_OK);
      const size_t stream = IdatStream(CheckedChunks(png)).size();
      EXPECT_LE(double(stream), 0.98 * double(level1_bytes));
    }
  }
}

// `auto` deflates thresholded frames with ragged edges (a grain) no larger than zlib's level 6
// makes of the same filtered rows, give or take a tenth: the run-length strategy writes 1.4 times
// that under a smooth matte, and 1.5 times on 16-bit RGB.
struct RaggedCase {
  const char* name;
  std::vector<std::string> channels;
  SampleType type;
};
class RaggedThresholdTest : public ::testing::TestWithParam<RaggedCase> {};
TEST_P(RaggedThresholdTest, AutoIsAsSmallAsLevelSix) {
  const RaggedCase& c = GetParam();
  Frame frame{{.width = 1024, .height = 1024, .type = c.type, .channels = c.channels}};
  const size_t channels = c.channels.size();
  const uint32_t white = c.type == SampleType::kU16 ? 65535 : 255;
  std::vector<uint16_t> samples(1024 * 1024 * channels);
  std::mt19937 rng(5);
  for (int64_t y = 0; y < 1024; ++y)
    for (int64_t x = 0; x < 1024; ++x) {
      uint16_t* p = &samples[size_t(y * 1024 + x) * channels];
      // Gradients cut at the middle, with a grain that makes their edges ragged.
      for (size_t k = 0; k < 3; ++k)
        p[k] = uint16_t((x * int64_t(k + 1) + y * 3) / 7 % 256 + int64_t(rng() % 24) >= 140 ? white
                                                                                           : 0);
      const double from_centre = std::hypot(double(x) - 512, double(y) - 512) / 724.1;
      if (channels == 4) p[3] = uint16_t(std::lround(white * (1 - 0.8 * from_centre)));
    }
  frame.samples.resize(frame.header.RowBytes() * 1024);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (c.type == SampleType::kU16)
      std::memcpy(&frame.samples[2 * i], &samples[i], 2);
    else
      frame.samples[i] = uint8_t(samples[i]);
  }
  const std::vector<uint8_t> png = Encode(frame, Compression::kAuto);
  ExpectValid(png, frame);
  const std::vector<uint8_t> stream = IdatStream(CheckedChunks(png));
  std::vector<uint8_t> rows((frame.header.RowBytes() + 1) * 1024);
  uLongf rows_bytes = rows.size();
  ASSERT_EQ(uncompress(rows.data(), &rows_bytes, stream.data(), uLong(stream.size())), Z_OK);
  std::vector<uint8_t> level6(compressBound(rows_bytes));
  uLongf level6_bytes = level6.size();
  ASSERT_EQ(compress2(level6.data(), &level6_bytes, rows.data(), rows_bytes, 6), Z_OK);
  EXPECT_LE(double(stream.size()), 1.1 * double(level6_bytes));
}
INSTANTIATE_TEST_SUITE_P(
    Frames, RaggedThresholdTest,
    ::testing::Values(RaggedCase{"UnderASmoothMatte", {"R", "G", "B", "A"}, SampleType::kU8},
                      RaggedCase{"Rgb8", {"R", "G", "B"}, SampleType::kU8},
                      RaggedCase{"Rgb16", {"R", "G", "B"}, SampleType::kU16}),
    CaseName());

}  // namespace
