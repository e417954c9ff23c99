// SPDX-License-Identifier: GPL-2.0-or-later
// The TIFF, OpenEXR and JPEG codecs end to end: files written by the libraries themselves, put
// through qz-threshold with --blend 1 (the effect copies every sample), and read back by the
// libraries: samples, alpha marking, windows and colour metadata as the input had them.
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStandardAttributes.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "TestFolder.h"
#include "ToolProcess.h"

namespace {

// The tool's path is worked out on the first call and kept for the rest. It is joined to the
// directory without a separator, so ExecutableDirectory() has to return a path that ends in one.
ToolResult RunCli(const std::vector<std::string>& args) {
  static const std::string tool = qz::support::ExecutableDirectory() + "qz-threshold";
  return RunTool(tool, args);
}

// Renders `in` to `out` with every sample copied unchanged.
ToolResult Copy(const std::string& in, const std::string& out, std::vector<std::string> more = {}) {
  // Extra options go after the fixed ones, so a test can add, say, --depth 8 without repeating the
  // copy settings. A blend of 1 lets the tests compare output samples with input samples directly,
  // with no model of the effect itself.
  std::vector<std::string> args{"render", in, "-o", out, "--blend", "1"};
  args.insert(args.end(), more.begin(), more.end());
  return RunCli(args);
}

// A sample of every kind of value: codes spread over the whole range, odd ones included.
uint32_t Scrambled(size_t i, uint32_t seed) {
  // Multiplication binds tighter than ^, so the product plus the seed's offset is XORed with a
  // term that changes once per 8 indices, and the low 32 bits are kept. The same i and seed give
  // the same value on each run, e.g. Scrambled(0, 1) is 40503, which lets a test rebuild its input
  // and tell two seeds apart.
  return static_cast<uint32_t>((i * 2654435761u + seed * 40503u) ^ (i >> 3) * 97u);
}

using CodecTest = TestFolder;

// ---- TIFF ----

struct TiffLayout {
  const char* name;
  uint16_t bits, format, photometric, samples;
  // SetTiffTags writes this when there are more samples than colours. In layouts without alpha it
  // has to stay 0, because ReadTiff reports 0 for a file with no extra-sample tag and the round
  // trip compares the two.
  uint16_t alpha_kind;  // for a fourth or second sample; 0 (unspecified) otherwise too
  bool planar, tiled;
  bool big_endian = false;  // "MM": libtiff swaps every sample
};

// Valid for depths of whole bytes: 8, 16 and 32 bits give 1, 2 and 4. A packed depth such as 4
// would give 0 and make TiffValues divide by zero, which is why the packed test builds its chunks
// itself.
size_t TiffSampleBytes(const TiffLayout& l) { return l.bits / 8; }

// Samples of a w x h frame in contiguous order; floats finite, some negative or above 1.
std::vector<uint8_t> TiffValues(const TiffLayout& l, uint32_t w, uint32_t h, uint32_t seed) {
  // A 37 x 21 RGBA frame at 16 bits takes 37 * 21 * 4 * 2 = 6216 bytes. The loop below counts
  // samples, not bytes or pixels, so i is scaled by the sample size on each store.
  std::vector<uint8_t> bytes(size_t(w) * h * l.samples * TiffSampleBytes(l));
  for (size_t i = 0; i < bytes.size() / TiffSampleBytes(l); ++i) {
    const uint32_t v = Scrambled(i, seed);
    if (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32) {
      // v % 4000 lies in 0..3999, so the result runs from -1.0 to 2.999. A codec that clamps
      // floats to 0..1 would therefore fail the comparison.
      const float f = static_cast<float>(int(v % 4000) - 1000) / 1000.0f;
      std::memcpy(&bytes[i * 4], &f, 4);
    } else if (l.format == SAMPLEFORMAT_IEEEFP) {
      // The remainder stays at or below 0x7BFF, so the exponent bits are not all ones and neither
      // infinity nor NaN can arise. The sign is taken from bit 15 of v.
      const uint16_t half = static_cast<uint16_t>(v % 0x7C00) | (v & 0x8000);  // finite halves
      std::memcpy(&bytes[i * 2], &half, 2);
    } else if (l.bits == 16) {
      const auto code = static_cast<uint16_t>(v);
      // Stored in the machine's own byte order, which is what libtiff takes and returns whatever
      // the file's order is. The big-endian layouts can thus be compared with the same bytes.
      std::memcpy(&bytes[i * 2], &code, 2);
    } else {
      bytes[i] = static_cast<uint8_t>(v);
    }
  }
  return bytes;
}

// Has to run again for each page, since the tags belong to the current directory and
// TIFFWriteDirectory starts a new one.
void SetTiffTags(TIFF* tif, const TiffLayout& l, uint32_t w, uint32_t h) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Samples beyond the colours are extra ones: RGB with 4 samples has one, grey with 1 has none.
  // The count passed below is fixed at 1, so a layout may have at most one sample more than its
  // colours.
  const uint16_t colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (l.samples > colours) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &l.alpha_kind);
  if (l.tiled) {
    // TIFF wants tile sides that are multiples of 16. These sizes, and the 3 rows per strip below,
    // are repeated as chunk_w and chunk_h in WriteTiff; changing one place alone would make the
    // chunks the wrong size.
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3u);
  }
}

// Writes pages of `values` (contiguous samples) in the layout asked for, each of several pages
// numbered by its PageNumber tag.
void WriteTiff(const std::string& path, const TiffLayout& l, uint32_t w, uint32_t h,
               const std::vector<std::vector<uint8_t>>& pages,
               const std::vector<uint8_t>& icc = {}) {
  // The letter after w fixes the file's byte order: b for big-endian, l for little-endian. Without
  // it libtiff would use the machine's order and the two kinds of layout might not differ.
  TIFF* tif = TIFFOpen(path.c_str(), l.big_endian ? "wb" : "wl");
  // A failed ASSERT returns from this helper, not from the test that called it, so the test
  // carries on after the failure has been recorded.
  ASSERT_NE(tif, nullptr);
  const size_t sample = TiffSampleBytes(l);
  const size_t pixel = sample * l.samples;
  for (const auto& values : pages) {
    SetTiffTags(tif, l, w, h);
    // The page number is the element's offset in the vector, counted from 0, so `values` has to
    // remain a reference into `pages`; a copy would give a meaningless distance. A single page
    // gets no tag.
    if (pages.size() > 1)
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(&values - pages.data()), uint16_t(pages.size()));
    if (!icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    // In the planar layout each sample has its own set of strips or tiles, so the whole frame is
    // walked once per sample, copying one sample per pixel. Contiguous data takes one walk with
    // whole pixels.
    const uint16_t planes = l.planar ? l.samples : 1;
    const uint32_t chunk_w = l.tiled ? 16 : w, chunk_h = l.tiled ? 16 : 3;
    const size_t chunk_pixel = l.planar ? sample : pixel;
    for (uint16_t p = 0; p < planes; ++p)
      for (uint32_t y0 = 0; y0 < h; y0 += chunk_h)
        for (uint32_t x0 = 0; x0 < w; x0 += chunk_w) {
          // The last strip holds just the rows that are left: 1000 rows in strips of 3 end with a
          // strip of 1. A tile is full size even at the frame's edge, and its part outside the
          // frame keeps the zeros it is filled with.
          const uint32_t rows = l.tiled ? chunk_h : std::min(chunk_h, h - y0);
          std::vector<uint8_t> chunk(size_t(chunk_w) * rows * chunk_pixel, 0);
          // Both loops stop at the frame's edge, so a tile at x0 = 32 in a frame 37 wide copies 5
          // columns and leaves 11 as padding. The source index steps by whole pixels in contiguous
          // order, plus p samples when planar; the target index uses the chunk's own width.
          for (uint32_t y = y0; y < std::min(y0 + rows, h); ++y)
            for (uint32_t x = x0; x < std::min(x0 + chunk_w, w); ++x)
              std::memcpy(&chunk[(size_t(y - y0) * chunk_w + (x - x0)) * chunk_pixel],
                          &values[(size_t(y) * w + x) * pixel + (l.planar ? p * sample : 0)],
                          chunk_pixel);
          const tmsize_t n = tmsize_t(chunk.size());
          // libtiff works out the strip or tile number from the position and the plane, and
          // returns the number of bytes taken or -1, so comparing with n catches a refused or
          // short write.
          ASSERT_EQ(
              l.tiled
                  ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, p), chunk.data(), n)
                  : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, p), chunk.data(), n),
              n);
        }
    // Closes the current page and begins an empty directory for the next one, so a page's tags and
    // data all have to be written before this.
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

struct TiffContents {
  std::vector<uint8_t> samples;  // contiguous
  uint16_t bits = 0, format = 0, photometric = 0, samples_per_pixel = 0, alpha_kind = 0;
  std::vector<uint8_t> icc;
  std::vector<uint16_t> page_number;  // the page and the count, when tagged
};

// Reads the first directory, by scanlines. That suits contiguous samples in strips; libtiff does
// not read scanlines from a tiled file, so the planar and tiled layouts also depend on the tool
// writing contiguous strips.
TiffContents ReadTiff(const std::string& path) {
  TiffContents c;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    // ASSERT macros need a function returning void, so the failure is recorded by hand. The empty
    // contents returned then fail the caller's comparisons too.
    ADD_FAILURE() << "cannot open " << path;
    return c;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The defaulted getter fills in the standard's value when a tag is absent, e.g. unsigned integer
  // for the sample format, so a writer that omits such a tag still compares equal.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &c.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &c.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &c.samples_per_pixel);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &c.photometric);
  uint16_t count = 0;
  // `kinds` will point into memory that the TIFF handle owns, as will the profile pointer below.
  // What is needed is copied out before TIFFClose.
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0)
    c.alpha_kind = kinds[0];
  uint32_t icc_bytes = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_bytes, &icc) == 1)
    c.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_bytes);
  uint16_t page = 0, pages = 0;
  if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages) == 1) c.page_number = {page, pages};
  const tmsize_t line = TIFFScanlineSize(tif);
  c.samples.resize(size_t(line) * h);
  // Rows are read from the top down because compressed strips have to be decoded in order. A row
  // that fails is reported and the loop goes on; its bytes stay zero unless libtiff wrote part of
  // them.
  for (uint32_t y = 0; y < h; ++y)
    EXPECT_EQ(TIFFReadScanline(tif, &c.samples[size_t(y) * size_t(line)], y), 1) << path;
  TIFFClose(tif);
  return c;
}

constexpr uint16_t kUnass = EXTRASAMPLE_UNASSALPHA, kAssoc = EXTRASAMPLE_ASSOCALPHA;
constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kRgb = PHOTOMETRIC_RGB;

// Tests pick entries by position: 3 is Rgba8, 6 is Rgb16 and 7 is Rgba16. New layouts belong at
// the end, since inserting one earlier would silently change what those tests cover.
constexpr TiffLayout kTiffLayouts[] = {
    {"Grey8", 8, kUint, kGrey, 1, 0, false, false},
    {"GreyAlpha8", 8, kUint, kGrey, 2, kUnass, false, false},
    {"Rgb8", 8, kUint, kRgb, 3, 0, false, false},
    {"Rgba8", 8, kUint, kRgb, 4, kUnass, false, false},
    {"Grey16", 16, kUint, kGrey, 1, 0, false, false},
    {"GreyAlpha16", 16, kUint, kGrey, 2, kAssoc, false, false},
    {"Rgb16", 16, kUint, kRgb, 3, 0, false, false},
    {"Rgba16", 16, kUint, kRgb, 4, kUnass, false, false},
    {"Rgba16Associated", 16, kUint, kRgb, 4, kAssoc, false, false},
    {"Rgba16Unspecified", 16, kUint, kRgb, 4, EXTRASAMPLE_UNSPECIFIED, false, false},
    {"Rgba16Planar", 16, kUint, kRgb, 4, kUnass, true, false},
    {"Rgba16Tiled", 16, kUint, kRgb, 4, kUnass, false, true},
    {"Rgb8PlanarTiled", 8, kUint, kRgb, 3, 0, true, true},
    {"RgbaHalf", 16, kFloat, kRgb, 4, kUnass, false, false},
    {"GreyFloat", 32, kFloat, kGrey, 1, 0, false, false},
    {"RgbaFloatTiled", 32, kFloat, kRgb, 4, kAssoc, false, true},
    {"Rgba16BigEndian", 16, kUint, kRgb, 4, kUnass, false, false, true},
    {"RgbFloatBigEndian", 32, kFloat, kRgb, 3, 0, false, false, true},
};

class TiffRoundTrip : public CodecTest, public ::testing::WithParamInterface<TiffLayout> {};

// Odd sizes: strips and tiles that end past the frame's edge.
TEST_P(TiffRoundTrip, KeepsEverySampleAndHowAlphaIsMarked) {
  const TiffLayout& l = GetParam();
  // With 16 x 16 tiles, 37 = 2 * 16 + 5 and 21 = 16 + 5, so the last tile column and the last tile
  // row each hold 5 pixels of image and 11 of padding.
  const uint32_t w = 37, h = 21;
  // Arbitrary bytes with a zero among them. They have to come back exactly, so a profile that is
  // cut at the zero, or left out, fails the test.
  const std::vector<uint8_t> icc = {'i', 'c', 'c', 0, 1, 2, 3};
  const auto values = TiffValues(l, w, h, 1);
  WriteTiff(Path("in.tif"), l, w, h, {values}, icc);
  const ToolResult result = Copy(Path("in.tif"), Path("out.tif"));
  ASSERT_EQ(result.status, 0) << result.err;
  // Status 0 is not enough: any text on the error stream, such as a warning about a tag, fails the
  // case too.
  EXPECT_EQ(result.err, "");
  const TiffContents out = ReadTiff(Path("out.tif"));
  EXPECT_EQ(out.bits, l.bits);
  EXPECT_EQ(out.format, l.format);
  EXPECT_EQ(out.photometric, l.photometric);
  EXPECT_EQ(out.samples_per_pixel, l.samples);
  EXPECT_EQ(out.alpha_kind, l.alpha_kind);
  EXPECT_EQ(out.icc, icc);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the contents
  // of two long vectors.
  EXPECT_TRUE(out.samples == values) << "samples differ";
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffRoundTrip, ::testing::ValuesIn(kTiffLayouts), CaseName());

// Tall enough for the output's last strip to be a short one.
TEST_F(CodecTest, TiffCompressionChoicesAllKeepTheSamples) {
  const TiffLayout& l = kTiffLayouts[7];  // RGBA 16-bit
  const auto values = TiffValues(l, 64, 1000, 2);
  WriteTiff(Path("in.tif"), l, 64, 1000, {values});
  // The output is overwritten on each turn, so it is read back before the next choice is tried.
  // Sample values do not depend on the compression, so one set of expected values serves all four.
  for (const char* compression : {"auto", "none", "fast", "small"}) {
    const ToolResult result = Copy(Path("in.tif"), Path("out.tif"), {"--compression", compression});
    ASSERT_EQ(result.status, 0) << compression << ": " << result.err;
    EXPECT_TRUE(ReadTiff(Path("out.tif")).samples == values) << compression;
  }
}

// `auto` on thresholded 16-bit frames, RGB and under a smooth matte, each held to the size that
// `small` (level 9, the predictor) makes of it, plus a quarter: a matte without the predictor
// deflates to over three times that.
TEST_F(CodecTest, TiffAutoKeepsThresholdedFramesNearTheSmallest) {
  const uint32_t w = 512, h = 256;
  for (const TiffLayout& l : {kTiffLayouts[6], kTiffLayouts[7]}) {  // RGB, RGBA 16-bit
    std::vector<uint8_t> values(size_t(w) * h * l.samples * 2);
    // Seeded afresh for each layout. The standard fixes the sequence of mt19937, so the ragged
    // edges, and with them the input to the size comparison, are the same on every run.
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < l.samples; ++c) {
          // Gradients cut at the middle with a ragged edge; the alpha falls off from the centre.
          const double from_centre = std::hypot(double(x) - w / 2.0, double(y) - h / 2.0) / 286.2;
          // Alpha falls from 65535 at the centre to about a fifth of that in the corners, where
          // from_centre is about 1. A colour sample is a ramp level plus noise of 0..23, cut at
          // 140: at x = 480, y = 0, c = 0 the level is 480 / 4 = 120, so noise of 20 or more gives
          // 65535 and less gives 0. Levels up to 116 give 0 whatever the noise, and levels from
          // 140 give 65535.
          const uint16_t code =
              c == 3 ? uint16_t(std::lround(65535 * (1 - 0.8 * from_centre)))
                     : ((x * (c + 1) + y * 3) / 4 % 256 + rng() % 24 >= 140 ? 65535 : 0);
          std::memcpy(&values[((size_t(y) * w + x) * l.samples + c) * 2], &code, 2);
        }
    WriteTiff(Path("in.tif"), l, w, h, {values});
    // Both outputs come from the same input and get their own file names, because the sizes are
    // compared after the loop.
    for (const char* compression : {"auto", "small"}) {
      const ToolResult result = Copy(Path("in.tif"), Path(std::string(compression) + ".tif"),
                                     {"--compression", compression});
      ASSERT_EQ(result.status, 0) << compression << ": " << result.err;
    }
    EXPECT_TRUE(ReadTiff(Path("auto.tif")).samples == values) << l.name;
    EXPECT_LE(double(std::filesystem::file_size(Path("auto.tif"))),
              1.25 * double(std::filesystem::file_size(Path("small.tif"))))
        << l.name;
  }
}

// Refusing a file of several pages or parts is the hostile table's; picking one is the codec's.
// The page keeps its number.
TEST_F(CodecTest, SubimagePicksATiffPage) {
  const TiffLayout& l = kTiffLayouts[3];
  // Different seeds make the two pages differ, so reading the wrong one shows in the samples and
  // not just in the page tag.
  const auto first = TiffValues(l, 8, 8, 1), second = TiffValues(l, 8, 8, 2);
  WriteTiff(Path("in.tif"), l, 8, 8, {first, second});
  const ToolResult picked = Copy(Path("in.tif"), Path("out.tif"), {"--subimage", "1"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  const TiffContents out = ReadTiff(Path("out.tif"));
  EXPECT_TRUE(out.samples == second);
  // The index given to --subimage counts from 0, so 1 is the second page. WriteTiff tagged it as
  // page 1 of 2, and that pair is expected even though the output holds one page.
  EXPECT_EQ(out.page_number, std::vector<uint16_t>({1, 2}));
}

// Palette and packed grey TIFFs are read as 8-bit RGB or grey: each code becomes its palette
// colour (the high byte of 16-bit entries, as libtiff takes it, or 8-bit entries as they are) or its level spread over
// 0..255 (white at 0 for min-is-white), for strips and tiles whose rows end inside a byte.
struct PackedTiff {
  const char* name;
  uint16_t bits, photometric;
  bool tiled;
  // The file carries no separate mark for this. What sets such a map apart is that none of its
  // entries exceeds 255.
  bool eight_bit_map = false;  // a palette whose entries are stored as 0..255
};

constexpr PackedTiff kPackedTiffs[] = {
    {"Bilevel", 1, PHOTOMETRIC_MINISBLACK, false},
    {"BilevelMinIsWhite", 1, PHOTOMETRIC_MINISWHITE, false},
    {"Grey2Tiled", 2, PHOTOMETRIC_MINISBLACK, true},
    {"Grey4", 4, PHOTOMETRIC_MINISBLACK, false},
    {"Grey8MinIsWhite", 8, PHOTOMETRIC_MINISWHITE, false},
    {"Palette1", 1, PHOTOMETRIC_PALETTE, false},
    {"Palette4Tiled", 4, PHOTOMETRIC_PALETTE, true},
    {"Palette8", 8, PHOTOMETRIC_PALETTE, false},
    {"Palette8EightBitMap", 8, PHOTOMETRIC_PALETTE, false, true},
};

class PackedTiffRead : public CodecTest, public ::testing::WithParamInterface<PackedTiff> {};

// Writes its input directly with libtiff, since the shared writer handles samples of whole bytes.
// The expected 8-bit values are computed from the same codes and palette, independently of the
// tool.
TEST_P(PackedTiffRead, ReadsAsEightBit) {
  const PackedTiff& l = GetParam();
  const uint32_t w = 37, h = 21, codes = 1u << l.bits;
  const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
  std::vector<uint16_t> maps[3];
  for (int c = 0; c < 3; ++c)
    for (uint32_t v = 0; v < codes; ++v) {
      // 16-bit entries that are not multiples of 257, so that rounding is not the high byte.
      const uint32_t entry = v * 7919 + uint32_t(c) * 4099 + 300;
      // Code 3 in the first map gives 24057, whose high byte is 93, while rounding 24057 / 257
      // would give 94, so the two conversions can be told apart. Taken modulo 256 the same entry
      // is 249. The offset of 300 makes the first entry of a 16-bit map exceed 255, so that map
      // cannot pass for an 8-bit one.
      maps[c].push_back(static_cast<uint16_t>(l.eight_bit_map ? entry % 256 : entry % 65536));
    }
  std::vector<uint32_t> code(size_t(w) * h);
  for (size_t i = 0; i < code.size(); ++i) code[i] = Scrambled(i, 5) % codes;

  TIFF* tif = TIFFOpen(Path("in.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Each table has one entry per code, 1 << bits in all. libtiff takes that length from the bit
  // depth, so BITSPERSAMPLE has to be set before this call.
  if (palette) TIFFSetField(tif, TIFFTAG_COLORMAP, maps[0].data(), maps[1].data(), maps[2].data());
  const uint32_t chunk_w = l.tiled ? 16 : w, chunk_h = l.tiled ? 16 : 4;
  if (l.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, chunk_w);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, chunk_h);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, chunk_h);
  }
  // Rows start on a byte boundary, so the bits are rounded up to whole bytes: 37 pixels of 1 bit
  // take (37 + 7) / 8 = 5 bytes, the last 3 bits unused, and 37 pixels of 4 bits take 19 bytes.
  const size_t stride = (size_t(chunk_w) * l.bits + 7) / 8;
  for (uint32_t y0 = 0; y0 < h; y0 += chunk_h)
    for (uint32_t x0 = 0; x0 < w; x0 += chunk_w) {
      const uint32_t rows = l.tiled ? chunk_h : std::min(chunk_h, h - y0);
      std::vector<uint8_t> chunk(stride * rows, 0);
      for (uint32_t y = y0; y < std::min(y0 + rows, h); ++y)
        for (uint32_t x = x0; x < std::min(x0 + chunk_w, w); ++x) {
          // Pixels are packed from the high bit down. At 2 bits, the pixel at offset 3 in its
          // chunk has bit = 6 and a shift of 8 - 2 - 6 = 0, so it lands in the lowest two bits;
          // offset 0 is shifted by 6. The |= relies on the chunk starting as zeros.
          const size_t bit = size_t(x - x0) * l.bits;
          chunk[size_t(y - y0) * stride + bit / 8] |=
              static_cast<uint8_t>(code[size_t(y) * w + x] << (8 - l.bits - bit % 8));
        }
      const auto n = tmsize_t(chunk.size());
      ASSERT_EQ(l.tiled
                    ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, 0), chunk.data(), n)
                    : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), chunk.data(), n),
                n);
    }
  TIFFClose(tif);

  const ToolResult result = Copy(Path("in.tif"), Path("out.tif"));
  ASSERT_EQ(result.status, 0) << result.err;
  const TiffContents out = ReadTiff(Path("out.tif"));
  EXPECT_EQ(out.bits, 8);
  EXPECT_EQ(out.photometric, palette ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  const size_t channels = palette ? 3 : 1;
  std::vector<uint8_t> expected;
  for (const uint32_t v : code)
    for (size_t c = 0; c < channels; ++c) {
      // The division is exact for these depths, as 255 is a multiple of 1, 3, 15 and 255: the
      // 4-bit code 5 becomes 85. For min-is-white the level is then inverted, so the 1-bit code 0
      // becomes 255.
      const uint32_t level = v * 255 / (codes - 1);
      expected.push_back(static_cast<uint8_t>(palette ? maps[c][v] >> (l.eight_bit_map ? 0 : 8)
                                              : l.photometric == PHOTOMETRIC_MINISWHITE
                                                  ? 255 - level
                                                  : level));
    }
  EXPECT_TRUE(out.samples == expected) << "samples differ";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackedTiffRead, ::testing::ValuesIn(kPackedTiffs), CaseName());

// The colour tags pass from a TIFF input to a TIFF output as they were; a transfer function only
// at the bit depth its tables are for.
TEST_F(CodecTest, TiffKeepsItsColourTags) {
  const TiffLayout& l = kTiffLayouts[7];  // RGBA 16-bit
  const uint32_t w = 9, h = 5;
  const auto values = TiffValues(l, w, h, 4);
  WriteTiff(Path("in.tif"), l, w, h, {values});
  {
    // Added to the written file's directory, rewritten in place.
    TIFF* tif = TIFFOpen(Path("in.tif").c_str(), "r+");
    ASSERT_NE(tif, nullptr);
    float white[] = {0.3127f, 0.329f}, primaries[] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
    float coefficients[] = {0.2126f, 0.7152f, 0.0722f};
    // Each channel gets a different pair, so values that are swapped between channels or reset to
    // a common default are noticed.
    float black_white[] = {0, 65535, 1, 65534, 2, 65533};
    TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
    TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
    TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
    TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, black_white);
    std::vector<uint16_t> tables[3];
    // XOR with the channel number makes the tables differ: the first is the identity, the second
    // swaps neighbours (0 and 1, 2 and 3), the third swaps pairs. A table copied to the wrong
    // channel fails the comparison.
    for (int c = 0; c < 3; ++c)
      for (uint32_t i = 0; i < 65536; ++i) tables[c].push_back(static_cast<uint16_t>(i ^ c));
    TIFFSetField(tif, TIFFTAG_TRANSFERFUNCTION, tables[0].data(), tables[1].data(),
                 tables[2].data());
    // The tags were set on an existing page, so its directory has to be written again before
    // closing; the sample data is left as it is.
    ASSERT_EQ(TIFFRewriteDirectory(tif), 1);
    TIFFClose(tif);
  }
  // Every float tag, and the three tables, as read by libtiff from a file.
  const auto tags = [](const std::string& path) {
    std::vector<float> floats;
    std::vector<uint16_t> transfer;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return std::make_pair(floats, transfer);
    // The number beside each tag is how many floats libtiff's pointer leads to. It has to match
    // the tag, because the getter returns no count for these.
    const std::pair<uint32_t, int> kTags[] = {{TIFFTAG_WHITEPOINT, 2},
                                              {TIFFTAG_PRIMARYCHROMATICITIES, 6},
                                              {TIFFTAG_YCBCRCOEFFICIENTS, 3},
                                              {TIFFTAG_REFERENCEBLACKWHITE, 6}};
    for (const auto& [tag, count] : kTags) {
      float* v = nullptr;
      if (TIFFGetField(tif, tag, &v) == 1) floats.insert(floats.end(), v, v + count);
      floats.push_back(-1);  // ends each tag, so a missing one shows
    }
    uint16_t* t[3] = {};
    // The pointers start as null, and a null one is skipped. They lead to memory owned by the
    // handle, so the tables are copied before TIFFClose; 65536 is the table length at 16 bits per
    // sample.
    if (TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &t[0], &t[1], &t[2]) == 1)
      for (const uint16_t* table : t)
        if (table) transfer.insert(transfer.end(), table, table + 65536);
    TIFFClose(tif);
    return std::make_pair(floats, transfer);
  };
  const auto in = tags(Path("in.tif"));
  // Two, six, three and six values plus four end markers make 21. These checks show that the input
  // really carries the tags; without them, two files lacking the tags would compare equal.
  ASSERT_EQ(in.first.size(), 2u + 6 + 3 + 6 + 4);
  ASSERT_EQ(in.second.size(), 3u * 65536);
  ASSERT_EQ(Copy(Path("in.tif"), Path("out.tif")).status, 0);
  EXPECT_EQ(tags(Path("out.tif")), in);
  EXPECT_TRUE(ReadTiff(Path("out.tif")).samples == values);
  // At 8 bits the 16-bit tables describe nothing: dropped, the rest kept.
  ASSERT_EQ(Copy(Path("in.tif"), Path("out8.tif"), {"--depth", "8"}).status, 0);
  const auto eight = tags(Path("out8.tif"));
  EXPECT_EQ(eight.first, in.first);
  EXPECT_TRUE(eight.second.empty());
}

// ---- OpenEXR ----

struct ExrLayout {
  const char* name;
  const char* channels;  // one letter each
  // Matches `channels` letter by letter, so a layout has at most four channels. Entries past the
  // end of the string are not read, as MakeExrPart stops at its terminator.
  Imf::PixelType types[4];
  Imf::Compression compression;
  bool tiled = false;  // read as tiles; written back as scanlines
};

constexpr Imf::PixelType kH = Imf::HALF, kF = Imf::FLOAT;
// SubimagePicksAnExrPart takes entry 3 by position and relies on its letter order, with A last, so
// that entry has to stay in place.
constexpr ExrLayout kExrLayouts[] = {
    {"Y", "Y", {kH}, Imf::ZIP_COMPRESSION},
    {"YA", "YA", {kF, kF}, Imf::PIZ_COMPRESSION},
    {"RGB", "RGB", {kF, kF, kF}, Imf::ZIP_COMPRESSION},
    {"BGRA", "BGRA", {kH, kH, kH, kH}, Imf::RLE_COMPRESSION},
    {"RGBAMixed", "RGBA", {kH, kF, kH, kF}, Imf::ZIPS_COMPRESSION},
    {"RGBAUncompressed", "RGBA", {kF, kF, kF, kF}, Imf::NO_COMPRESSION},
    {"RGBATiled", "RGBA", {kH, kH, kH, kH}, Imf::PIZ_COMPRESSION, true},
};

// Values of every kind: finite halves of both signs, specials, values above 1.
float ExrValue(size_t i, uint32_t seed) {
  // The tests for 17 and 19 come first and plant infinities and negative zeros; the rest are
  // finite half patterns, and no NaN arises. Since each value fits in a half, the same numbers
  // survive in HALF and FLOAT channels without rounding.
  const uint32_t v = Scrambled(i, seed);
  if (v % 17 == 0) return std::numeric_limits<float>::infinity();
  if (v % 19 == 0) return -0.0f;
  Imath::half h;
  h.setBits(static_cast<uint16_t>(v % 0x7C00) | (v & 0x8000));
  return h;
}

// One part's header and samples per channel name.
struct ExrPart {
  Imf::Header header;
  // The order depends on the source: MakeExrPart follows the layout's letters, while ReadExr
  // follows the header's channel list, which is sorted by name. Match by name when comparing one
  // with the other.
  std::vector<std::pair<std::string, std::vector<float>>> channels;
};

ExrPart MakeExrPart(const ExrLayout& l, const Imath::Box2i& data, const Imath::Box2i& display,
                    uint32_t seed) {
  // The Header constructor takes the display window first and the data window second, the reverse
  // of this function's parameters. Both are the same type, so a swap would compile.
  ExrPart part{Imf::Header(display, data), {}};
  part.header.compression() = l.compression;
  if (l.tiled) part.header.setTileDescription(Imf::TileDescription(16, 16));
  // Both corners of a window belong to it, hence the + 1: x from -3 to 29 is 33 columns, y from 5
  // to 22 is 18 rows, 594 pixels together.
  const size_t pixels = size_t(data.max.x - data.min.x + 1) * size_t(data.max.y - data.min.y + 1);
  for (size_t c = 0; l.channels[c] != 0; ++c) {
    const std::string name(1, l.channels[c]);
    part.header.channels().insert(name, Imf::Channel(l.types[c]));
    std::vector<float> values(pixels);
    // With at most four channels, i * 4 + c is a different index for each pixel and channel, so
    // the channels get different data and a mix-up shows.
    for (size_t i = 0; i < pixels; ++i) values[i] = ExrValue(i * 4 + c, seed);
    part.channels.emplace_back(name, std::move(values));
  }
  return part;
}

// The slices point into the part's vectors and own nothing, so the part has to outlive the buffer
// and its vectors must not be resized meanwhile. Slice::Make is given the window so that its
// corner, which need not be 0, 0, falls on the first element.
Imf::FrameBuffer FloatBuffer(ExrPart& part) {
  Imf::FrameBuffer buffer;
  const Imath::Box2i window = part.header.dataWindow();
  for (auto& [name, values] : part.channels)
    buffer.insert(name, Imf::Slice::Make(Imf::FLOAT, values.data(), window));
  return buffer;
}

// OpenEXR writes each channel from samples of its own type.
struct WritableBuffer {
  explicit WritableBuffer(const ExrPart& part) {
    const Imath::Box2i window = part.header.dataWindow();
    for (const auto& [name, values] : part.channels) {
      if (part.header.channels().findChannel(name)->type == Imf::FLOAT) {
        buffer.insert(name, Imf::Slice::Make(Imf::FLOAT, values.data(), window));
        continue;
      }
      // Constructing from the float range converts value by value, which is exact for what
      // ExrValue makes. The slice below points at this copy, not at the part's floats.
      halves.emplace_back(values.begin(), values.end());
      buffer.insert(name, Imf::Slice::Make(Imf::HALF, halves.back().data(), window));
    }
  }
  // Backing store for the HALF slices, so this object has to live until the pixels are written.
  // FLOAT slices point into the part itself, which has to stay alive as well.
  std::list<std::vector<Imath::half>> halves;
  Imf::FrameBuffer buffer;
};

void WriteExr(const std::string& path, std::vector<ExrPart> parts) {
  // Tiles are written for a single part; with several, each part is given the scanline type
  // further down. The parts are taken by value because that branch changes their headers.
  if (parts.size() == 1 && parts[0].header.hasTileDescription()) {
    Imf::TiledOutputFile out(path.c_str(), parts[0].header);
    const WritableBuffer samples(parts[0]);
    out.setFrameBuffer(samples.buffer);
    // The tile ranges include both ends, hence the - 1.
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    return;
  }
  if (parts.size() == 1) {
    Imf::OutputFile out(path.c_str(), parts[0].header);
    const WritableBuffer samples(parts[0]);
    out.setFrameBuffer(samples.buffer);
    // Takes a number of rows, not a last row: a window from y = 5 to 22 needs 18.
    out.writePixels(parts[0].header.dataWindow().max.y - parts[0].header.dataWindow().min.y + 1);
    return;
  }
  std::vector<Imf::Header> headers;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A file of several parts needs a distinct name and a type in each header. They are set before
    // the header is copied into the list that the file is created from.
    parts[i].header.setName("part" + std::to_string(i));
    parts[i].header.setType(Imf::SCANLINEIMAGE);
    headers.push_back(parts[i].header);
  }
  Imf::MultiPartOutputFile out(path.c_str(), headers.data(), int(headers.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    Imf::OutputPart part(out, int(i));
    const WritableBuffer samples(parts[i]);
    part.setFrameBuffer(samples.buffer);
    part.writePixels(parts[i].header.dataWindow().max.y - parts[i].header.dataWindow().min.y + 1);
  }
}

// The file's header and its samples as float, by channel name.
ExrPart ReadExr(const std::string& path) {
  // OpenEXR throws when a file cannot be opened or read, and gtest turns that into a failure of
  // the running test, so there is no check here. Tiled files can be read through this class too.
  Imf::InputFile in(path.c_str());
  ExrPart part{in.header(), {}};
  const Imath::Box2i window = in.header().dataWindow();
  const size_t pixels =
      size_t(window.max.x - window.min.x + 1) * size_t(window.max.y - window.min.y + 1);
  // The vectors get their full size before FloatBuffer takes their addresses. Its slices ask for
  // FLOAT, so HALF channels are widened by the library, which loses nothing, while the header
  // still tells the stored type.
  for (auto c = in.header().channels().begin(); c != in.header().channels().end(); ++c)
    part.channels.emplace_back(c.name(), std::vector<float>(pixels));
  in.setFrameBuffer(FloatBuffer(part));
  in.readPixels(window.min.y, window.max.y);
  return part;
}

// Bit for bit, so that -0 and the specials count.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Sizes are compared first so that memcmp cannot run past the shorter vector. Comparing with ==
  // would take -0 and 0 as equal.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class ExrRoundTrip : public CodecTest, public ::testing::WithParamInterface<ExrLayout> {};

// A data window away from the origin and inside a larger display window: both kept.
TEST_P(ExrRoundTrip, KeepsEverySampleTheWindowsAndTheHeader) {
  const ExrLayout& l = GetParam();
  // The data window is 33 x 18 pixels and starts at a negative x, so code that assumes an origin
  // of 0, 0 or a width of max.x + 1 gives a wrong result here.
  const Imath::Box2i data({-3, 5}, {29, 22}), display({0, 0}, {63, 31});
  ExrPart in = MakeExrPart(l, data, display, 1);
  in.header.insert("chromaticities",
                   Imf::ChromaticitiesAttribute(Imf::Chromaticities(
                       {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.314f, 0.351f})));
  in.header.insert("owner", Imf::StringAttribute("QZ test"));
  // A header string longer than the windows its bytes are read through.
  std::string comments(200000, ' ');
  // As 7 and 26 share no factor, each run of 26 characters uses every letter once, and i / 26
  // shifts the next run by one letter. The text repeats after 676 characters, so pieces that are
  // lost or joined in the wrong place are likely to show.
  for (size_t i = 0; i < comments.size(); ++i) comments[i] = char('a' + (i * 7 + i / 26) % 26);
  in.header.insert("comments", Imf::StringAttribute(comments));
  WriteExr(Path("in.exr"), {in});
  const ToolResult result = Copy(Path("in.exr"), Path("out.exr"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const ExrPart out = ReadExr(Path("out.exr"));
  EXPECT_EQ(out.header.dataWindow(), data);
  EXPECT_EQ(out.header.displayWindow(), display);
  // The compressions in this table are all lossless, so the automatic choice is expected to keep
  // them. ExrCompression covers the ones that lose values.
  EXPECT_EQ(out.header.compression(), l.compression);
  ASSERT_TRUE(Imf::hasChromaticities(out.header));
  EXPECT_EQ(Imf::chromaticities(out.header).red, Imath::V2f(0.68f, 0.32f));
  ASSERT_TRUE(Imf::hasOwner(out.header));
  EXPECT_EQ(Imf::owner(out.header), "QZ test");
  ASSERT_TRUE(Imf::hasComments(out.header));
  EXPECT_EQ(Imf::comments(out.header), comments);
  ASSERT_EQ(out.channels.size(), in.channels.size());
  for (const auto& [name, values] : in.channels) {
    const Imf::Channel* channel = out.header.channels().findChannel(name);
    ASSERT_NE(channel, nullptr) << name;
    EXPECT_EQ(channel->type, in.header.channels().findChannel(name)->type) << name;
    // Looked up by name because the file's channels come back sorted: BGRA is read as A, B, G, R.
    // The search cannot miss, as the channel was just found in the header from which ReadExr
    // builds its list.
    const auto kept = std::find_if(out.channels.begin(), out.channels.end(),
                                   [&](const auto& c) { return c.first == name; });
    EXPECT_TRUE(SameBits(kept->second, values)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExrRoundTrip, ::testing::ValuesIn(kExrLayouts), CaseName());

TEST_F(CodecTest, SubimagePicksAnExrPart) {
  const Imath::Box2i window({0, 0}, {7, 5});
  const ExrPart first = MakeExrPart(kExrLayouts[3], window, window, 1);
  const ExrPart second = MakeExrPart(kExrLayouts[3], window, window, 2);
  WriteExr(Path("in.exr"), {first, second});
  const ToolResult picked = Copy(Path("in.exr"), Path("out.exr"), {"--subimage", "1"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  const ExrPart out = ReadExr(Path("out.exr"));
  ASSERT_EQ(out.channels.size(), 4u);
  EXPECT_TRUE(SameBits(out.channels[0].second, second.channels[3].second));  // A, stored first
}

// What --compression auto writes for each input compression: the input's own where it keeps
// every value, zip where it would change the rendered values. The output holds the values the
// tool read, bit for bit, whatever the input's compression did to them.
struct ExrCompressionCase {
  const char* name;
  Imf::Compression input;
  Imf::PixelType type;
  Imf::Compression written;
};

// PXR24 appears twice because its effect depends on the pixel type: it rounds 32-bit floats to 24
// bits but stores halves exactly, so it is kept for HALF and replaced by zip for FLOAT.
constexpr ExrCompressionCase kExrCompressionCases[] = {
    {"Dwaa", Imf::DWAA_COMPRESSION, kH, Imf::ZIP_COMPRESSION},
    {"Dwab", Imf::DWAB_COMPRESSION, kF, Imf::ZIP_COMPRESSION},
    {"B44", Imf::B44_COMPRESSION, kH, Imf::ZIP_COMPRESSION},
    {"B44A", Imf::B44A_COMPRESSION, kH, Imf::ZIP_COMPRESSION},
    {"Pxr24Float", Imf::PXR24_COMPRESSION, kF, Imf::ZIP_COMPRESSION},
    {"Pxr24Half", Imf::PXR24_COMPRESSION, kH, Imf::PXR24_COMPRESSION},
    {"Piz", Imf::PIZ_COMPRESSION, kF, Imf::PIZ_COMPRESSION},
};

class ExrCompression : public CodecTest,
                       public ::testing::WithParamInterface<ExrCompressionCase> {};

TEST_P(ExrCompression, AutoNeverWritesALossyOne) {
  const ExrCompressionCase& c = GetParam();
  const ExrLayout layout{"RGBA", "RGBA", {c.type, c.type, c.type, c.type}, c.input};
  // Taller than one band of the decoder, so that DWAB's 256-row chunks are several.
  const Imath::Box2i window({0, 0}, {40, 600});
  // The window covers rows 0 to 600, that is 601 rows, which DWAB splits into chunks of 256, 256
  // and 89.
  WriteExr(Path("in.exr"), {MakeExrPart(layout, window, window, 3)});
  const ToolResult copied = Copy(Path("in.exr"), Path("out.exr"));
  ASSERT_EQ(copied.status, 0) << copied.err;
  // The input is read back from disk for the comparison, because a lossy compression has already
  // altered the generated values. What counts is that the second write changes nothing more.
  const ExrPart in = ReadExr(Path("in.exr")), out = ReadExr(Path("out.exr"));
  EXPECT_EQ(out.header.compression(), c.written);
  ASSERT_EQ(out.channels.size(), in.channels.size());
  // Pairing by position works here, unlike in the round trip, because both sides come from ReadExr
  // and share the sorted order.
  for (size_t i = 0; i < in.channels.size(); ++i)
    EXPECT_TRUE(SameBits(out.channels[i].second, in.channels[i].second)) << in.channels[i].first;
  // A thresholded frame stays two-level.
  const ToolResult rendered =
      RunCli({"render", Path("in.exr"), "-o", Path("two.exr"), "--channel", "rgb"});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  for (const auto& [name, values] : ReadExr(Path("two.exr")).channels) {
    // Alpha is not thresholded, so it may hold values other than 0 and 1.
    if (name == "A") continue;
    for (const float v : values) ASSERT_TRUE(v == 0 || v == 1) << name << " " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Compressions, ExrCompression, ::testing::ValuesIn(kExrCompressionCases),
                         CaseName());

// ---- JPEG ----

struct JpegContents {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> samples;
  // The 64 quantisation steps of table 0. They depend on the quality used by the encoder, so equal
  // tables show that the input's quality was carried over.
  std::vector<uint16_t> luma_table;
  std::vector<uint8_t> icc, exif;
};

const std::vector<uint8_t> kExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

void WriteJpeg(const std::string& path, int width, int height, int components, int quality,
               const std::vector<uint8_t>& icc) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before the compressor is created, since creation can
  // already report errors. The standard handler ends the process on a fatal error, so no return
  // codes are checked below.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set above, and fills in the remaining parameters, including
  // default quantisation tables. The quality therefore has to be set after it, or it would be
  // overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers can be written between jpeg_start_compress and the first scanline; earlier or
  // later the library refuses them. The same holds for the ICC profile.
  jpeg_write_marker(&cinfo, JPEG_APP0 + 1, kExif.data(), unsigned(kExif.size()));
  if (!icc.empty()) jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
  std::vector<uint8_t> row(size_t(width) * size_t(components));
  for (int y = 0; y < height; ++y) {
    // i / components is the column and i % components the channel: column 10, row 2, channel 1
    // gives 20 + 6 + 20 = 46. At 45 x 30 with three channels the largest value is 88 + 87 + 40 =
    // 215, so nothing wraps past 255 and makes a hard edge.
    for (size_t i = 0; i < row.size(); ++i)  // smooth, so that re-encoding changes little
      row[i] = static_cast<uint8_t>((i / size_t(components)) * 2 + size_t(y) * 3 +
                                    (i % size_t(components)) * 20);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  // Writes out what is still buffered and the end marker, so it has to come before fclose.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

JpegContents ReadJpeg(const std::string& path) {
  JpegContents c;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return c;
  }
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  // Without these two calls the library skips the contents of such markers, and they have to be
  // made before the header is read. APP1 carries the Exif data and APP2 the ICC profile; 0xFFFF
  // asks for their full length.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) c.exif.assign(m->data, m->data + m->data_length);
  JOCTET* icc = nullptr;
  unsigned icc_bytes = 0;
  // Joins the profile from its APP2 markers into a buffer that the library allocates and the
  // caller has to free. When there is no profile the result is false and c.icc stays empty.
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_bytes)) {
    c.icc.assign(icc, icc + icc_bytes);
    std::free(icc);
  }
  // The table is available once the header has been read, and belongs to the decompressor, so it
  // is copied before that is destroyed.
  c.luma_table.assign(cinfo.quant_tbl_ptrs[0]->quantval,
                      cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_start_decompress(&cinfo);
  // The output sizes are settled by jpeg_start_decompress, so they are read after it and not
  // straight after the header.
  c.width = int(cinfo.output_width);
  c.height = int(cinfo.output_height);
  c.components = cinfo.output_components;
  c.samples.resize(size_t(c.width) * size_t(c.height) * size_t(c.components));
  // jpeg_read_scanlines advances output_scanline itself, which is what moves the row pointer and
  // ends the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        &c.samples[size_t(cinfo.output_scanline) * size_t(c.width) * size_t(c.components)];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return c;
}

// Re-encoding is lossy, but with the input's own tables the samples move by little.
TEST_F(CodecTest, JpegKeepsItsQualityProfileExifAndKind) {
  const std::vector<uint8_t> icc(3000, 7);  // more than one marker's worth is split and joined
  for (const int components : {1, 3}) {
    WriteJpeg(Path("in.jpg"), 45, 30, components, 70, icc);
    const ToolResult result = Copy(Path("in.jpg"), Path("out.jpg"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The input is decoded as well, so the comparison leaves out what the first encoding lost and
    // measures the second one alone.
    const JpegContents in = ReadJpeg(Path("in.jpg")), out = ReadJpeg(Path("out.jpg"));
    EXPECT_EQ(out.components, components);
    EXPECT_EQ(out.luma_table, in.luma_table);
    EXPECT_EQ(out.icc, icc);
    EXPECT_EQ(out.exif, kExif);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    double error = 0;
    for (size_t i = 0; i < in.samples.size(); ++i)
      error += std::abs(int(in.samples[i]) - int(out.samples[i]));
    // A mean difference below 2 levels out of 255. For the colour image that allows a total of
    // under 8100 over its 45 * 30 * 3 = 4050 samples.
    EXPECT_LT(error / double(in.samples.size()), 2.0) << components;
  }
}

// A decoder takes a quantisation step of 0, which an encoder would divide by: such a file is
// written at the default quality instead of its own tables.
TEST_F(CodecTest, JpegTablesAnEncoderCannotUseAreNotKept) {
  WriteJpeg(Path("in.jpg"), 45, 30, 3, 70, {});
  std::vector<uint8_t> bytes;
  {
    std::FILE* file = std::fopen(Path("in.jpg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // `c` is an int because EOF lies outside 0..255; stored in a byte it could not be told from a
    // real value.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
  }
  const uint8_t dqt[] = {0xFF, 0xDB};
  const auto table = std::search(bytes.begin(), bytes.end(), dqt, dqt + 2);
  // Steps start 5 bytes into the segment, after 2 bytes of marker, 2 of length and 1 for the table
  // number, so offset 10 is the sixth step. One byte per step holds because WriteJpeg forces
  // baseline tables.
  ASSERT_NE(table, bytes.end());
  *(table + 10) = 0;  // a step of the first table, past marker, length and table number
  // Written back at the same length with one byte changed, so the segment lengths in the file
  // still hold.
  std::FILE* file = std::fopen(Path("in.jpg").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const ToolResult result = Copy(Path("in.jpg"), Path("out.jpg"));
  ASSERT_EQ(result.status, 0) << result.err;
  const JpegContents out = ReadJpeg(Path("out.jpg"));
  EXPECT_EQ(out.width, 45);
  // A zero here would mean that the damaged table was copied to the output.
  EXPECT_EQ(std::count(out.luma_table.begin(), out.luma_table.end(), 0), 0);
}

}  // namespace
