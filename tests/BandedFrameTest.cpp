// SPDX-License-Identifier: GPL-2.0-or-later
// Frames read, rendered and written in bands give the file a whole frame gives, byte for byte:
// in PNG's sample layouts, 16-bit codes the effect copies included, in float EXR, in Netpbm, and
// in TIFF from strips and from tiles, on frames whose height is
// no multiple of a band, with bands in flight; a failure in the middle reports the first error and
// leaves the output as it was; and frames below the bound, or whose output cannot be written in
// bands, are held whole.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "../image/BandedFrame.h"
#include "../image/Image.h"
#include "CaseName.h"
#include "PngBytes.h"
#include "TestFolder.h"

namespace {

using qz::io::Frame;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG of random samples, `width` x `height`, of PNG's colour type and depth.
void PutRandomPng(const std::string& path, uint32_t width, uint32_t height, uint8_t depth,
                  uint8_t colour_type) {
  const size_t channels = colour_type == 2 ? 3 : colour_type == 6 ? 4 : colour_type == 4 ? 2 : 1;
  std::vector<uint8_t> rows(width * height * channels * depth / 8);
  std::mt19937 rng(width + depth);
  for (uint8_t& v : rows) v = rng() % 3 ? uint8_t(rng()) : 0;
  const std::vector<uint8_t> png = MakePng(width, height, depth, colour_type, rows);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// What the stand-in effect does: copies every pixel, and in even rows clears each pixel's first
// byte, so that some samples change and the rest are copied.
void Render(const Frame& input, Frame& output, int64_t top) {
  const size_t pixel = qz::io::PixelBytes(input.type());
  for (int64_t y = 0; y < input.height(); ++y) {
    std::memcpy(output.Row(y), input.Row(y), size_t(input.width()) * pixel);
    if ((top + y) % 2 == 0)
      for (int64_t x = 0; x < input.width(); ++x) output.Row(y)[size_t(x) * pixel] = 0;
  }
}

// Bands of a few dozen rows (a multiple of the writer's), all frames of the test's size banded.
constexpr qz::io::ReadOptions kSmallBands{.banded_from = 1, .band_memory = 64 << 10};

struct Layout {
  const char* name;
  uint8_t depth, colour_type;
  // Of the input and the outputs, the input holding the PNG's samples (an EXR's as float).
  const char* extension;
  uint32_t width = 61;  // wide enough for a TIFF's strips to be fewer rows than a frame's
  bool tiled = false;   // a TIFF input of 48x48 tiles, which OpenImageIO writes
};
const Layout kLayouts[] = {{"Grey8", 8, 0, ".png"},        {"Rgb8", 8, 2, ".png"},
                           {"Rgba8", 8, 6, ".png"},        {"GreyAlpha16", 16, 4, ".png"},
                           {"Rgba16", 16, 6, ".png"},      {"ExrRgbaFloat", 8, 6, ".exr"},
                           {"ExrGreyFloat", 16, 0, ".exr"},   {"Ppm16", 16, 2, ".ppm"},
                           {"PamRgba8", 8, 6, ".pam"},        {"TiffRgb8", 8, 2, ".tif", 1000},
                           {"TiffRgba16", 16, 6, ".tif", 1000},
                           {"TiledTiffRgba16", 16, 6, ".tif", 1000, true}};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class BandedFrameTest : public TestFolder, public ::testing::WithParamInterface<Layout> {};

TEST_P(BandedFrameTest, GivesTheFileAWholeFrameGives) {
  const Layout& l = GetParam();
  const std::string in = Path(std::string("in") + l.extension);
  const std::string whole_out = Path(std::string("whole") + l.extension);
  const std::string banded_out = Path(std::string("banded") + l.extension);
  PutRandomPng(Path("in.png"), l.width, 509, l.depth, l.colour_type);
  if (l.tiled) {
    const auto png = OIIO::ImageInput::open(Path("in.png"));
    OIIO::ImageSpec spec = png->spec();
    spec.tile_width = spec.tile_height = 48;  // rows across the bands of 32
    std::vector<uint8_t> pixels(spec.image_bytes());
    ASSERT_TRUE(png->read_image(0, 0, 0, -1, spec.format, pixels.data()));
    const auto tif = OIIO::ImageOutput::create(in);
    ASSERT_TRUE(tif->open(in, spec) && tif->write_image(spec.format, pixels.data()) &&
                tif->close());
  } else if (in != Path("in.png")) {
    const qz::io::Image png = qz::io::ReadImage(Path("in.png"), {});
    qz::io::WriteImage(in, png.frame, png,
                       {.depth = std::string(l.extension) == ".exr" ? qz::io::Depth::k32
                                                                    : qz::io::Depth::kAuto});
  }
  const qz::io::Image whole = qz::io::ReadImage(in, {});
  Frame rendered(whole.frame.type(), whole.frame.width(), whole.frame.height());
  Render(whole.frame, rendered, 0);
  qz::io::WriteImage(whole_out, rendered, whole, {});

  const auto frame = qz::io::BandedFrame::Open(in, banded_out, kSmallBands, {});
  ASSERT_NE(frame, nullptr);
  int bands = 0;
  frame->Render([&](int64_t top, qz::io::Image& band, Frame& out) {
    Render(band.frame, out, top);
    ++bands;
  });
  EXPECT_FALSE(std::filesystem::exists(banded_out)) << "put in place before the end";
  frame->Commit();
  EXPECT_GT(bands, 2);
  EXPECT_EQ(FileBytes(banded_out), FileBytes(whole_out));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BandedFrameTest, ::testing::ValuesIn(kLayouts), CaseName());

// A failure in the middle of the frame, with bands in flight before and after it: the stage
// that failed first is the one reported, and the output keeps what it held, with no temporary
// file beside it.
struct Failure {
  const char* name;
  int64_t failing_band;  // of 32, the band whose render throws; -1: none
  bool truncated;        // the input's samples end in the eleventh band
  const char* reported;  // what the error names
};
const Failure kFailures[] = {{"RenderFails", 5, false, "band 5"},
                             {"ReadFails", -1, true, "in.ppm"},
                             {"ReadFailsBeforeALaterRender", 12, true, "in.ppm"},
                             {"RenderFailsBeforeALaterRead", 2, true, "band 2"}};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class BandedFrameFailure : public TestFolder, public ::testing::WithParamInterface<Failure> {};

TEST_P(BandedFrameFailure, ReportsTheFirstAndLeavesTheOutputAsItWas) {
  const Failure& f = GetParam();
  PutRandomPng(Path("in.png"), 61, 509, 8, 2);
  const qz::io::Image png = qz::io::ReadImage(Path("in.png"), {});
  qz::io::WriteImage(Path("in.ppm"), png.frame, png, {});
  if (f.truncated)
    std::filesystem::resize_file(Path("in.ppm"), std::filesystem::file_size(Path("in.ppm")) / 3);
  std::ofstream(Path("out.png")) << "old";
  const auto files = std::distance(std::filesystem::directory_iterator(dir_), {});

  auto frame = qz::io::BandedFrame::Open(Path("in.ppm"), Path("out.png"), kSmallBands, {});
  ASSERT_NE(frame, nullptr);
  int64_t band = 0, next_top = 0;
  try {
    frame->Render([&](int64_t top, qz::io::Image& in, Frame& out) {
      ASSERT_EQ(top, next_top) << "bands in order";
      if (band == f.failing_band) throw qz::ToolError("band " + std::to_string(band));
      Render(in.frame, out, top);
      ++band;
      next_top += in.frame.height();
    });
    ADD_FAILURE() << "no error";
  } catch (const qz::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find(f.reported), std::string::npos) << e.what();
  }
  EXPECT_GT(band, 1) << "failed before bands were in flight";
  frame.reset();  // which removes its temporary file
  EXPECT_EQ(FileBytes(Path("out.png")), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), files);
}

INSTANTIATE_TEST_SUITE_P(Failures, BandedFrameFailure, ::testing::ValuesIn(kFailures),
                         CaseName());

using BandedFrameChoice = TestFolder;

TEST_F(BandedFrameChoice, SmallFramesAndOutputsThatCannotStreamAreHeldWhole) {
  PutRandomPng(Path("in.png"), 61, 509, 8, 2);
  EXPECT_EQ(qz::io::BandedFrame::Open(Path("in.png"), Path("out.png"), {}, {}), nullptr);
  EXPECT_EQ(qz::io::BandedFrame::Open(Path("in.png"), Path("out.jpg"), kSmallBands, {}), nullptr);
}

}  // namespace
