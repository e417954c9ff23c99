// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-frame PNG decoder against libspng, on rows of random filtered bytes (every filter
// type, Paeth rows in runs, rows narrower and wider than a register) in every colour type and
// bit depth, with palettes and colour keys; and bad data refused with nothing given.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <random>

#include "../image/PngInflate.h"
#include "CaseName.h"
#include "PngBytes.h"
#include "TestFolder.h"

namespace {

using qz::io::FileHeader;
using qz::io::PngLayout;
using qz::io::SampleType;

// Keeps the rows it is given, checking each comes once.
class KeptRows final : public qz::io::RowSink {
 public:
  explicit KeptRows(const FileHeader& header)
      : row_bytes_(header.RowBytes()),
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
  int threads() const override { return 1; }
  const std::vector<uint8_t>& rows() const { return rows_; }
  int64_t taken() const { return taken_; }

 private:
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
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

size_t FileChannels(uint8_t colour_type) {
  return colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
}

// A PNG of `height` rows `width` pixels wide: random bytes under filters of every type, runs of
// Paeth among them; `mutate` may change the filtered rows before they are deflated.
std::vector<uint8_t> RandomPng(const Layout& l, uint32_t width, uint32_t height,
                               const std::function<void(std::vector<uint8_t>&)>& mutate = {}) {
  const size_t row_bytes = (width * FileChannels(l.colour_type) * l.bit_depth + 7) / 8;
  std::mt19937 rng(width * 31 + l.bit_depth);
  static constexpr uint8_t kFilters[] = {0, 1, 2, 3, 4, 4, 4, 1, 4, 2, 3, 3, 4};
  std::vector<uint8_t> filtered;
  for (uint32_t y = 0; y < height; ++y) {
    filtered.push_back(kFilters[y % std::size(kFilters)]);
    for (size_t i = 0; i < row_bytes; ++i) filtered.push_back(uint8_t(rng()));
  }
  if (l.colour_type == 3 && l.palette_entries < (1u << l.bit_depth))  // every index in it
    for (size_t y = 0; y < height; ++y)
      std::fill_n(&filtered[y * (row_bytes + 1) + 1], row_bytes, 0);
  if (mutate) mutate(filtered);
  uLongf bytes = compressBound(uLong(filtered.size()));
  std::vector<uint8_t> deflated(bytes);
  compress(deflated.data(), &bytes, filtered.data(), uLong(filtered.size()));
  deflated.resize(bytes);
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
  AppendChunk(png, "IDAT", deflated);
  AppendChunk(png, "IEND", {});
  return png;
}

// The layout the reader would make of the file, from libspng's reading of its chunks.
PngLayout LayoutOf(const Layout& l, spng_ctx* ctx) {
  PngLayout layout{l.bit_depth, l.colour_type, {}, {}};
  spng_trns trns{};
  const bool has_trns = spng_get_trns(ctx, &trns) == 0;
  spng_plte plte{};
  if (spng_get_plte(ctx, &plte) == 0)
    for (uint32_t i = 0; i < plte.n_entries; ++i)
      layout.palette.push_back({plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue,
                                has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i]
                                                                     : uint8_t(255)});
  if (has_trns && l.colour_type == 0) layout.key = {trns.gray, 0, 0};
  if (has_trns && l.colour_type == 2) layout.key = {trns.red, trns.green, trns.blue};
  return layout;
}

// What the whole-frame decoder made of a file, and what libspng made of it.
struct Decoded {
  bool whole = false;  // InflateWholeFrame's result
  int64_t taken = 0;   // rows the sink was given
  std::vector<uint8_t> rows, expected;
};

Decoded Decode(const std::string& path, const Layout& l, const std::vector<uint8_t>& png,
               uint32_t width, uint32_t height) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  qz::io::InputFile file(path);
  const qz::io::PngChunkWalk walk = qz::io::WalkPngChunks(file);
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  const FileHeader header{.width = width,
                          .height = height,
                          .type = l.bit_depth == 16 ? SampleType::kU16 : SampleType::kU8,
                          .channels = l.channels};
  Decoded decoded;
  size_t bytes = 0;
  if (spng_decoded_image_size(ctx.get(), l.spng_format, &bytes) == 0) {
    decoded.expected.resize(bytes);
    if (spng_decode_image(ctx.get(), decoded.expected.data(), bytes, l.spng_format,
                          l.trns.empty() ? 0 : SPNG_DECODE_TRNS) != 0)
      decoded.expected.clear();
  }
  KeptRows sink(header);
  decoded.whole =
      qz::io::InflateWholeFrame(file, header, LayoutOf(l, ctx.get()), walk.image_data, sink);
  decoded.taken = sink.taken();
  decoded.rows = sink.rows();
  return decoded;
}

class PngInflateTest : public TestFolder, public ::testing::WithParamInterface<Layout> {};

TEST_P(PngInflateTest, GivesWhatLibspngGives) {
  const Layout& l = GetParam();
  for (const uint32_t width : {1u, 5u, 37u}) {
    const Decoded d = Decode(Path("in.png"), l, RandomPng(l, width, 29), width, 29);
    ASSERT_TRUE(d.whole) << width << " pixels wide";
    EXPECT_EQ(d.taken, 29);
    ASSERT_FALSE(d.expected.empty());
    EXPECT_EQ(d.rows, d.expected) << width << " pixels wide";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngInflateTest, ::testing::ValuesIn(kLayouts), CaseName());

// Data the whole-frame decoder must not take, which libspng then reports as before: a filter
// type PNG does not have, a palette index past the palette (far past it, and the first index
// past it, the entry count itself, at every depth a palette has), a stream cut short, a bad CRC.
using PngInflateBadData = TestFolder;

TEST_F(PngInflateBadData, RefusedGivingNothing) {
  const Layout& rgb = kLayouts[10];
  const Layout palette{"Palette8Short", 8, 3, 100, {}, kRGB, SPNG_FMT_RGB8};
  const Layout palette1{"Palette1Short", 1, 3, 1, {}, kRGB, SPNG_FMT_RGB8};
  const Layout palette2{"Palette2Short", 2, 3, 3, {}, kRGB, SPNG_FMT_RGB8};
  const Layout palette4{"Palette4Short", 4, 3, 9, {}, kRGB, SPNG_FMT_RGB8};
  const struct {
    const char* what;
    const Layout& layout;
    std::function<void(std::vector<uint8_t>&)> rows;  // filtered rows
    std::function<void(std::vector<uint8_t>&)> file;
  } cases[] = {
      {"filter type 5", rgb, [](auto& r) { r[0] = 5; }, {}},
      {"filter type 5 on the last row", rgb, [](auto& r) { r[r.size() - 3 * 37 - 1] = 5; }, {}},
      {"index past the palette", palette, [](auto& r) { r[5] = 0xF0; }, {}},
      // Row 0 is unfiltered: its bytes are the indices, the first pixel's in the top bits.
      {"8-bit index equal to the entry count", palette, [](auto& r) { r[5] = 100; }, {}},
      {"1-bit index equal to the entry count", palette1, [](auto& r) { r[1] = 0x80; }, {}},
      {"2-bit index equal to the entry count", palette2, [](auto& r) { r[1] = 0xC0; }, {}},
      {"4-bit index equal to the entry count", palette4, [](auto& r) { r[1] = 0x90; }, {}},
      {"stream cut short", rgb, [](auto& r) { r.resize(r.size() - 1); }, {}},
      {"bad CRC", rgb, {}, [](auto& f) { f[f.size() - 13] ^= 1; }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> png = RandomPng(c.layout, 37, 29, c.rows);
    if (c.file) c.file(png);
    const Decoded d = Decode(Path("in.png"), c.layout, png, 37, 29);
    EXPECT_FALSE(d.whole) << c.what;
    EXPECT_EQ(d.taken, 0) << c.what;
  }
}

}  // namespace
