// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG reader's stream decoder against libspng, through the codec as the tool opens a file:
// rows of random filtered bytes (every filter type, Paeth rows in runs, rows narrower and wider
// than a register) in every colour type and bit depth, with palettes, indices past them and colour
// keys, in one IDAT chunk or many, read whole and in bands; and bad data reported in libspng's
// words, whole and in bands.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "../image/Formats.h"
#include "CaseName.h"
#include "PngBytes.h"
#include "TestFolder.h"

namespace {

// Keeps the rows it is given, checking each comes once; `threads` tells the reader how many it may
// keep busy.
class KeptRows final : public qz::io::RowSink {
 public:
  KeptRows(const qz::io::FileHeader& header, int threads)
      : threads_(threads),
        row_bytes_(header.RowBytes()),
        rows_(row_bytes_ * size_t(header.height)),
        given_(size_t(header.height)) {}
  void Take(int64_t first, int64_t rows, const void* samples, size_t stride) override {
    for (int64_t i = 0; i < rows; ++i) {
      EXPECT_FALSE(given_[size_t(first + i)]) << "row " << first + i << " given twice";
      given_[size_t(first + i)] = true;
      std::memcpy(&rows_[size_t(first + i) * row_bytes_],
                  static_cast<const uint8_t*>(samples) + size_t(i) * stride, row_bytes_);
    }
    taken_ += rows;
  }
  int threads() const override { return threads_; }
  const std::vector<uint8_t>& rows() const { return rows_; }
  int64_t taken() const { return taken_; }

 private:
  int threads_;
  size_t row_bytes_;
  std::vector<uint8_t> rows_;
  std::vector<bool> given_;
  int64_t taken_ = 0;
};

struct Layout {
  const char* name;
  uint8_t bit_depth, colour_type;
  size_t palette_entries;    // colour type 3
  std::vector<uint8_t> trns;  // as stored: a key, or a palette's alphas
  // What the reader gives, and how libspng is asked for the same.
  std::vector<std::string> channels;
  int spng_format;
  bool indices_past_palette = false;  // the rows' random indices left past a short palette
};

const std::vector<std::string> kY{"Y"}, kYA{"Y", "A"}, kRGB{"R", "G", "B"},
    kRGBA{"R", "G", "B", "A"};

const Layout kLayouts[] = {
    {"Grey1", 1, 0, 0, {}, kY, SPNG_FMT_G8},
    {"Grey2", 2, 0, 0, {}, kY, SPNG_FMT_G8},
    {"Grey4", 4, 0, 0, {}, kY, SPNG_FMT_G8},
    {"Grey8", 8, 0, 0, {}, kY, SPNG_FMT_G8},
    {"Grey16", 16, 0, 0, {}, kY, SPNG_FMT_PNG},
    {"Grey4Key", 4, 0, 0, {0, 9}, kRGBA, SPNG_FMT_RGBA8},
    {"Grey8Key", 8, 0, 0, {0, 77}, kRGBA, SPNG_FMT_RGBA8},
    {"Grey16Key", 16, 0, 0, {0x12, 0x34}, kRGBA, SPNG_FMT_RGBA16},
    {"GreyAlpha8", 8, 4, 0, {}, kYA, SPNG_FMT_PNG},
    {"GreyAlpha16", 16, 4, 0, {}, kYA, SPNG_FMT_PNG},
    {"Rgb8", 8, 2, 0, {}, kRGB, SPNG_FMT_PNG},
    {"Rgb16", 16, 2, 0, {}, kRGB, SPNG_FMT_PNG},
    {"Rgb8Key", 8, 2, 0, {0, 1, 0, 2, 0, 3}, kRGBA, SPNG_FMT_RGBA8},
    {"Rgb16Key", 16, 2, 0, {0, 1, 0, 2, 0, 3}, kRGBA, SPNG_FMT_RGBA16},
    {"Rgba8", 8, 6, 0, {}, kRGBA, SPNG_FMT_PNG},
    {"Rgba16", 16, 6, 0, {}, kRGBA, SPNG_FMT_PNG},
    {"Palette1", 1, 3, 2, {}, kRGB, SPNG_FMT_RGB8},
    {"Palette2Alphas", 2, 3, 4, {0, 128}, kRGBA, SPNG_FMT_RGBA8},
    {"Palette4", 4, 3, 16, {}, kRGB, SPNG_FMT_RGB8},
    {"Palette8Alphas", 8, 3, 256, {10, 20, 30}, kRGBA, SPNG_FMT_RGBA8},
    // Indices past the palette (the entry count itself among them) are black, and opaque.
    {"Palette1Past", 1, 3, 1, {}, kRGB, SPNG_FMT_RGB8, true},
    {"Palette2PastAlphas", 2, 3, 3, {0, 128}, kRGBA, SPNG_FMT_RGBA8, true},
    {"Palette4Past", 4, 3, 9, {}, kRGB, SPNG_FMT_RGB8, true},
    {"Palette8PastAlphas", 8, 3, 100, {10, 20, 30}, kRGBA, SPNG_FMT_RGBA8, true},
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

size_t FileChannels(uint8_t colour_type) {
  return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

// How a test PNG is made, and spoiled.
struct Making {
  size_t chunk_bytes = 0;  // IDAT chunks of this much data, after an empty one; 0: one chunk
  std::function<void(std::vector<uint8_t>&)> rows;    // changes the filtered rows
  std::function<void(std::vector<uint8_t>&)> stream;  // changes the zlib stream
};

// A PNG of `height` rows `width` pixels wide: random bytes under filters of every type, runs of
// Paeth among them.
std::vector<uint8_t> RandomPng(const Layout& l, uint32_t width, uint32_t height,
                               const Making& making = {}) {
  const size_t row_bytes = (width * FileChannels(l.colour_type) * l.bit_depth + 7) / 8;
  std::mt19937 rng(width * 31 + l.bit_depth);
  static constexpr uint8_t kFilters[] = {0, 1, 2, 3, 4, 4, 4, 1, 4, 2, 3, 3, 4};
  std::vector<uint8_t> filtered;
  for (uint32_t y = 0; y < height; ++y) {
    filtered.push_back(kFilters[y % std::size(kFilters)]);
    for (size_t i = 0; i < row_bytes; ++i) filtered.push_back(uint8_t(rng()));
  }
  if (l.colour_type == 3 && l.palette_entries < (1u << l.bit_depth) && !l.indices_past_palette)
    for (size_t y = 0; y < height; ++y)  // every index in the palette
      std::fill_n(&filtered[y * (row_bytes + 1) + 1], row_bytes, 0);
  if (making.rows) making.rows(filtered);
  std::vector<uint8_t> deflated = Deflated(filtered);
  if (making.stream) making.stream(deflated);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(uint8_t(v >> shift));
  ihdr.insert(ihdr.end(), {l.bit_depth, l.colour_type, 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  if (l.colour_type == 3) {
    std::vector<uint8_t> palette(3 * l.palette_entries);
    for (uint8_t& v : palette) v = uint8_t(rng());
    AppendChunk(png, "PLTE", palette);
  }
  if (!l.trns.empty()) AppendChunk(png, "tRNS", l.trns);
  if (making.chunk_bytes == 0) {
    AppendChunk(png, "IDAT", deflated);
  } else {
    AppendChunk(png, "IDAT", {});
    for (size_t at = 0; at < deflated.size(); at += making.chunk_bytes)
      AppendChunk(png, "IDAT",
                  {deflated.begin() + long(at),
                   deflated.begin() + long(std::min(deflated.size(), at + making.chunk_bytes))});
  }
  AppendChunk(png, "IEND", {});
  return png;
}

// The frame libspng decodes from `png`, as the reader is meant to give it.
std::vector<uint8_t> LibspngRows(const Layout& l, const std::vector<uint8_t>& png) {
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  size_t bytes = 0;
  std::vector<uint8_t> rows;
  if (spng_decoded_image_size(ctx.get(), l.spng_format, &bytes) == 0) {
    rows.resize(bytes);
    if (spng_decode_image(ctx.get(), rows.data(), bytes, l.spng_format,
                          l.trns.empty() ? 0 : SPNG_DECODE_TRNS) != 0)
      rows.clear();
  }
  return rows;
}

// What the PNG reader made of a file read whole (`band` 0) or `band` rows at a time, for a sink of
// `threads` threads: the rows, or the message it threw.
struct Reading {
  std::vector<uint8_t> rows;
  std::string error;
};

Reading ReadPng(const std::string& path, const std::vector<uint8_t>& png, int64_t band,
                int threads) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  Reading reading;
  try {
    qz::io::InputFile file(path);
    const auto reader = qz::io::kPngCodec.open(file, 0);
    KeptRows sink(reader->header(), threads);
    if (band == 0) {
      reader->Read(sink);
    } else {
      EXPECT_TRUE(reader->ReadsInBands());
      for (int64_t first = 0; first < reader->header().height; first += band) {
        reader->ReadRows(band, sink);
        EXPECT_EQ(sink.taken(), std::min(first + band, reader->header().height));
      }
    }
    reading.rows = sink.rows();
  } catch (const qz::ToolError& e) {
    reading.error = e.what();
  }
  return reading;
}

class PngStreamDecoderTest : public TestFolder, public ::testing::WithParamInterface<Layout> {};

TEST_P(PngStreamDecoderTest, GivesWhatLibspngGives) {
  const Layout& l = GetParam();
  for (const uint32_t width : {1u, 5u, 37u})
    for (const size_t chunk_bytes : {size_t{0}, size_t{7}}) {
      const std::vector<uint8_t> png = RandomPng(l, width, 29, {.chunk_bytes = chunk_bytes});
      const std::vector<uint8_t> expected = LibspngRows(l, png);
      ASSERT_FALSE(expected.empty());
      for (const int64_t band : {0, 1, 4, 29})
        for (const int threads : {1, 2}) {
          const Reading r = ReadPng(Path("in.png"), png, band, threads);
          EXPECT_EQ(r.error, "");
          EXPECT_EQ(r.rows, expected) << width << " pixels wide, IDAT chunks of " << chunk_bytes
                                      << ", bands of " << band << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngStreamDecoderTest, ::testing::ValuesIn(kLayouts), CaseName());

// A frame larger than the decoder's band of rows and its window of the file, in libpng's 8 KiB
// IDAT chunks: bands, windows and chunks end in each other's middles; and a bad filter in a band
// after the first, reported whichever thread unfilters it.
using PngStreamDecoderFrames = TestFolder;

TEST_F(PngStreamDecoderFrames, LargerThanTheDecodersBandAndWindow) {
  for (const Layout& l : {kLayouts[10], kLayouts[15]}) {  // RGB 8-bit, RGBA 16-bit
    const std::vector<uint8_t> png = RandomPng(l, 1000, 700, {.chunk_bytes = 8192});
    const std::vector<uint8_t> expected = LibspngRows(l, png);
    const size_t stride = 1000 * (l.bit_depth == 16 ? 8 : 3) + 1;
    const std::vector<uint8_t> bad = RandomPng(
        l, 1000, 700, {.chunk_bytes = 8192, .rows = [&](auto& r) { r[500 * stride] = 9; }});
    for (const int64_t band : {0, 7, 173})
      for (const int threads : {1, 2}) {
        const Reading r = ReadPng(Path("in.png"), png, band, threads);
        EXPECT_EQ(r.error, "") << l.name;
        EXPECT_TRUE(r.rows == expected)
            << l.name << ", bands of " << band << ", " << threads << " threads";
        const std::string error = ReadPng(Path("bad.png"), bad, band, threads).error;
        EXPECT_NE(error.find("invalid scanline filter"), std::string::npos)
            << l.name << ", bands of " << band << ", " << threads << " threads";
      }
  }
}

// Bad data, read whole and in bands, reported as libspng reports it.
TEST_F(PngStreamDecoderFrames, BadDataReportedInLibspngsWords) {
  const Layout& rgb = kLayouts[10];
  // Spoils the CRC of IDAT chunk `index`, counted from the last when negative.
  const auto flip_idat_crc = [](int index) {
    return [index](std::vector<uint8_t>& f) {
      std::vector<size_t> crcs;  // where each IDAT chunk's CRC lies
      for (size_t at = 8; at + 8 <= f.size();) {
        const size_t length = size_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
        if (std::memcmp(&f[at + 4], "IDAT", 4) == 0) crcs.push_back(at + 8 + length);
        at += 12 + length;
      }
      f[crcs[size_t(index < 0 ? int(crcs.size()) + index : index)]] ^= 1;
    };
  };
  const struct {
    const char* what;
    Making making;
    std::function<void(std::vector<uint8_t>&)> file;
    const char* message;
  } cases[] = {
      {"filter type 5", {.rows = [](auto& r) { r[0] = 5; }}, {},
       "not a valid PNG (invalid scanline filter)"},
      {"filter type 5 on the last row",
       {.rows = [](auto& r) { r[r.size() - 3 * 37 - 1] = 5; }},
       {},
       "not a valid PNG (invalid scanline filter)"},
      {"stream cut short", {.rows = [](auto& r) { r.resize(r.size() - 1); }}, {},
       "not a valid PNG (IDAT stream too short)"},
      {"bad CRC", {}, flip_idat_crc(0), "not a valid PNG (invalid chunk checksum)"},
      {"bad CRC of the last of many chunks", {.chunk_bytes = 100}, flip_idat_crc(-1),
       "not a valid PNG (invalid chunk checksum)"},
      {"bad CRC of an early chunk", {.chunk_bytes = 100}, flip_idat_crc(2),
       "not a valid PNG (invalid chunk checksum)"},
      {"bad Adler-32", {.stream = [](auto& s) { s.back() ^= 1; }}, {},
       "not a valid PNG (IDAT stream error)"},
      // The stream is inflated to its end past the frame's rows, for its checksum, when it holds
      // no more past them than the rows' own bytes (29 rows of 112 bytes).
      {"bad Adler-32 after data past the rows",
       {.chunk_bytes = 1000,
        .rows = [](auto& r) { r.resize(r.size() + 3000, 7); },
        .stream = [](auto& s) { s.back() ^= 1; }},
       {},
       "not a valid PNG (IDAT stream error)"},
      {"bad deflate block", {.stream = [](auto& s) { std::fill_n(s.begin() + 2, 8, 0xFF); }}, {},
       "not a valid PNG (IDAT stream error)"},
      {"file cut in the image data", {.chunk_bytes = 100},
       [](auto& f) { f.resize(f.size() / 2); }, "truncated, its PNG data ends early"},
      {"file cut in the last chunk's CRC", {},
       [](auto& f) { f.resize(f.size() - 14); }, "truncated, its PNG data ends early"},
  };
  // Past that, the rest is left unread, as libspng leaves it: a small file cannot make the reader
  // inflate gigabytes (here a MiB past rows of 3 KiB, with a bad Adler-32 at its end).
  const std::vector<uint8_t> bomb = RandomPng(
      rgb, 37, 29,
      {.rows = [](auto& r) { r.resize(r.size() + (size_t{1} << 20), 0); },
       .stream = [](auto& s) { s.back() ^= 1; }});
  const Reading past = ReadPng(Path("in.png"), bomb, 0, 1);
  EXPECT_EQ(past.error, "");
  EXPECT_EQ(past.rows, LibspngRows(rgb, bomb));
  for (const auto& c : cases) {
    std::vector<uint8_t> png = RandomPng(rgb, 37, 29, c.making);
    if (c.file) c.file(png);
    for (const int64_t band : {0, 5})
      for (const int threads : {1, 2}) {
        const Reading r = ReadPng(Path("in.png"), png, band, threads);
        EXPECT_NE(r.error.find(std::string("in.png: cannot read: ") + c.message),
                  std::string::npos)
            << c.what << ", bands of " << band << ", " << threads << " threads: " << r.error;
      }
  }
}

}  // namespace
