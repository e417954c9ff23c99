// The image layer's exactness, through the tool: at every depth and layout a full blend gives the
// file's own samples back bit for bit, and what each measure leaves unchanged (16-bit alpha
// included) keeps its codes; outputs keep their mode, a symlink is written through, and
// OpenImageIO's formats are written whole.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "../cli/io/Image.h"
#include "../minihost/DynamicLibrary.h"
#include "CaseName.h"
#include "StoredImage.h"
#include "TestFolder.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

ToolResult RunCli(const std::vector<std::string>& args) {
  static const std::string tool = minihost::ExecutableDirectory() + "qz-threshold";
  return RunTool(tool, args);
}

// One channel's samples, as doubles, for comparing channel by channel.
std::vector<double> Channel(const StoredImage& s, int c) {
  const size_t size = s.format.size(), channels = s.names.size();
  std::vector<double> values;
  for (size_t i = c * size; i < s.bytes.size(); i += size * channels) {
    double v = 0;
    OIIO::convert_type(s.format, &s.bytes[i], TypeDesc::DOUBLE, &v);
    values.push_back(v);
  }
  return values;
}

// Random samples over the whole range with repeats, written by OpenImageIO; 33x300 by default so
// that the PNG encoder's bands of rows meet each other several times.
void WriteRandom(const std::string& path, const std::vector<std::string>& channels, TypeDesc type,
                 int width = 33, int height = 300) {
  OIIO::ImageSpec header(width, height, static_cast<int>(channels.size()), type);
  header.channelnames = channels;
  // Declared, so that a TIFF marks its extra sample as alpha rather than unspecified.
  const auto alpha = std::find(channels.begin(), channels.end(), "A");
  header.alpha_channel = alpha == channels.end() ? -1 : static_cast<int>(alpha - channels.begin());
  header.attribute("oiio:UnassociatedAlpha", 1);
  std::mt19937 rng(11);
  std::vector<float> values(header.image_pixels() * header.nchannels);
  for (float& v : values)
    v = rng() % 5 == 0
            ? float(rng() % 2)
            : std::uniform_real_distribution<float>(type.is_floating_point() ? -0.5f : 0,
                                                    type.is_floating_point() ? 4 : 1)(rng);
  const auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) && out->write_image(TypeDesc::FLOAT, values.data()) &&
              out->close())
      << OIIO::geterror();
}

using RoundTripTest = TestFolder;

struct Layout {
  const char* name;
  const char* extension;
  std::vector<std::string> channels;
  TypeDesc::BASETYPE type;
};

const Layout kLayouts[] = {
    {"PngY8", ".png", {"Y"}, TypeDesc::UINT8},
    {"PngYA8", ".png", {"Y", "A"}, TypeDesc::UINT8},
    {"PngRGB8", ".png", {"R", "G", "B"}, TypeDesc::UINT8},
    {"PngRGBA8", ".png", {"R", "G", "B", "A"}, TypeDesc::UINT8},
    {"PngY16", ".png", {"Y"}, TypeDesc::UINT16},
    {"PngYA16", ".png", {"Y", "A"}, TypeDesc::UINT16},
    {"PngRGB16", ".png", {"R", "G", "B"}, TypeDesc::UINT16},
    {"PngRGBA16", ".png", {"R", "G", "B", "A"}, TypeDesc::UINT16},
    {"TiffYA16", ".tif", {"Y", "A"}, TypeDesc::UINT16},
    {"TiffRGBA8", ".tif", {"R", "G", "B", "A"}, TypeDesc::UINT8},
    {"TiffRGBA16", ".tif", {"R", "G", "B", "A"}, TypeDesc::UINT16},
    {"TiffRGBFloat", ".tif", {"R", "G", "B"}, TypeDesc::FLOAT},
    {"ExrYHalf", ".exr", {"Y"}, TypeDesc::HALF},
    {"ExrRGBAHalf", ".exr", {"R", "G", "B", "A"}, TypeDesc::HALF},
    {"ExrABGRFloat", ".exr", {"A", "B", "G", "R"}, TypeDesc::FLOAT},
    {"TgaRGBA8", ".tga", {"R", "G", "B", "A"}, TypeDesc::UINT8},
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class LayoutTest : public RoundTripTest, public ::testing::WithParamInterface<Layout> {};

// A full blend gives back the original: every sample, bit for bit, in the file's own layout; for
// PNG at every compression.
TEST_P(LayoutTest, FullBlendIsLossless) {
  const Layout& l = GetParam();
  const std::string input = Path(std::string("in") + l.extension);
  WriteRandom(input, l.channels, l.type);
  const StoredImage original = ReadStored(input);
  std::vector<const char*> compressions = {"auto"};
  if (std::string(l.extension) == ".png") compressions = {"auto", "fast", "small", "none"};
  for (const char* compression : compressions) {
    const std::string output = Path(std::string("out-") + compression + l.extension);
    const ToolResult result = RunCli({"render", input, "-o", output, "--blend", "1", "--threads",
                                      "4", "--compression", compression, "--channel", "rgb"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadStored(output), original) << compression;
  }
}

// Whatever each measure copies keeps the file's codes: alpha under luminance, RGB and saturation;
// the colours under the alpha measure.
TEST_P(LayoutTest, WhatTheEffectCopiesKeepsItsCodes) {
  const Layout& l = GetParam();
  const std::string input = Path(std::string("in") + l.extension);
  WriteRandom(input, l.channels, l.type);
  const StoredImage original = ReadStored(input);
  for (const char* measure : {"luminance", "rgb", "saturation", "alpha"}) {
    const std::string output = Path(std::string(measure) + l.extension);
    const ToolResult result = RunCli({"render", input, "-o", output, "--channel", measure});
    ASSERT_EQ(result.status, 0) << result.err;
    const StoredImage rendered = ReadStored(output);
    ASSERT_EQ(rendered.names, original.names);
    for (size_t c = 0; c < original.names.size(); ++c) {
      const bool alpha = original.names[c] == "A";
      if (alpha != (std::string(measure) == "alpha")) {
        EXPECT_EQ(Channel(rendered, int(c)), Channel(original, int(c)))
            << measure << " changed " << original.names[c];
      }
    }
  }
}

// The file depends on the frame alone, never on how many threads wrote it, so the frames that
// a farm's machines render compare byte for byte with a local render.
TEST_P(LayoutTest, FileDoesNotDependOnTheThreadCount) {
  const Layout& l = GetParam();
  const std::string input = Path(std::string("in") + l.extension);
  WriteRandom(input, l.channels, l.type);
  std::vector<std::string> files;
  for (const char* threads : {"1", "3", "8"}) {
    files.push_back(Path(std::string("threads-") + threads + l.extension));
    const ToolResult result =
        RunCli({"render", input, "-o", files.back(), "--threads", threads, "--channel", "rgb"});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(bytes(files[i]), bytes(files[0])) << files[i];
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::ValuesIn(kLayouts), CaseName());

// Frames that compress well, as photographs and renders do, so that their PNG data is inflated
// whole and unfiltered by the tool's own code (every filter type libpng picks among, every pixel
// size from 1 to 6 bytes), come back sample for sample.
TEST_F(RoundTripTest, CompressibleFramesAreLosslessInEveryPixelSize) {
  const struct {
    std::vector<std::string> channels;
    TypeDesc::BASETYPE type;
  } kPixelSizes[] = {{{"Y"}, TypeDesc::UINT8},        {{"Y", "A"}, TypeDesc::UINT8},
                     {{"R", "G", "B"}, TypeDesc::UINT8}, {{"Y"}, TypeDesc::UINT16},
                     {{"Y", "A"}, TypeDesc::UINT16},  {{"R", "G", "B"}, TypeDesc::UINT16}};
  for (const auto& l : kPixelSizes) {
    constexpr int kWidth = 97, kHeight = 61;
    OIIO::ImageSpec header(kWidth, kHeight, static_cast<int>(l.channels.size()), l.type);
    header.channelnames = l.channels;
    header.alpha_channel = l.channels.back() == "A" ? static_cast<int>(l.channels.size()) - 1 : -1;
    header.attribute("oiio:UnassociatedAlpha", 1);
    // Gradients in every direction, with a little noise: each row's best filter differs.
    std::mt19937 rng(3);
    std::vector<float> values;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (size_t c = 0; c < l.channels.size(); ++c)
          values.push_back(float((x * (c + 1) + y * 3 + (y / 8) * x + rng() % 3) % 251) / 251.0f);
    const std::string input = Path("smooth.png"), output = Path("smooth-out.png");
    const auto out = OIIO::ImageOutput::create(input);
    ASSERT_TRUE(out && out->open(input, header) &&
                out->write_image(TypeDesc::FLOAT, values.data()) && out->close());
    const ToolResult result = RunCli({"render", input, "-o", output, "--blend", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadStored(output), ReadStored(input)) << l.channels.size() << " channels";
  }
}

// Narrow frames: rows converted many to a thread, decoded in bands of thousands of rows, and
// encoded packed and deflated several rows at a time (two packs to a band at 200 wide, many
// bands to a pack's size at 1 wide) come back sample for sample, on one thread as on several.
TEST_F(RoundTripTest, NarrowFramesAreLosslessAcrossPacksAndBands) {
  const struct {
    int width, height;
    TypeDesc::BASETYPE type;
  } kFrames[] = {{1, 20000, TypeDesc::UINT8}, {200, 600, TypeDesc::UINT16}};
  for (const auto& f : kFrames) {
    const std::string input = Path("narrow.png");
    WriteRandom(input, {"R", "G", "B"}, f.type, f.width, f.height);
    const StoredImage original = ReadStored(input);
    // Level 0 deflates row by row, the others a pack at a time.
    for (const char* compression : {"auto", "none"})
      for (const char* threads : {"1", "4"}) {
        const std::string output = Path(std::string("out-") + compression + threads + ".png");
        const ToolResult result =
            RunCli({"render", input, "-o", output, "--blend", "1", "--threads", threads,
                    "--compression", compression});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadStored(output), original) << f.width << " wide, " << compression;
      }
  }
}

// An existing output keeps its permission bits, even read-only ones, and a symlinked output is
// written to its target, the link kept.
TEST_F(RoundTripTest, OutputsKeepTheirModeAndLinks) {
  WriteRandom(Path("in.png"), {"R", "G", "B", "A"}, TypeDesc::UINT8);
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0444), fs::perms(0640)}) {
    const std::string output = Path("mode.png");
    fs::remove(output);
    std::ofstream(output) << "old";
    fs::permissions(output, mode);
    ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", output}).status, 0);
    EXPECT_EQ(fs::status(output).permissions(), mode);
    EXPECT_EQ(ReadStored(output).bytes.size(), size_t(33) * 300 * 4);
  }
  fs::create_directory(Path("real"));
  std::ofstream(Path("real/target.png")) << "old";
  fs::create_symlink("real/target.png", Path("link.png"));
  ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", Path("link.png")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(ReadStored(Path("real/target.png")).bytes.size(), size_t(33) * 300 * 4);
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".qz-"), std::string::npos) << entry.path();
}

// Formats only OpenImageIO writes are written whole, under a temporary name that keeps their
// extension: JPEG 2000 losslessly, like the others here.
TEST_F(RoundTripTest, OpenImageIOFormatsAreWrittenWhole) {
  WriteRandom(Path("in.png"), {"R", "G", "B", "A"}, TypeDesc::UINT8);
  ASSERT_EQ(
      RunCli({"render", Path("in.png"), "-o", Path("reference.png"), "--blend", "0.5"}).status, 0);
  for (const char* extension : {".jp2", ".j2k", ".tga", ".bmp", ".sgi"}) {
    const std::string output = Path(std::string("out") + extension);
    const ToolResult result = RunCli({"render", Path("in.png"), "-o", output, "--blend", "0.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    const StoredImage written = ReadStored(output);
    EXPECT_EQ(written.bytes, ReadStored(Path("reference.png")).bytes) << extension;
  }
}

// A frame larger than 2 GiB at its depth (12000x12000 half, 2.3 GB as a float world) renders
// whole: its last row, whose offset needs more than 32 bits, is thresholded like its first.
TEST_F(RoundTripTest, FrameOverTwoGiBAtItsDepthRenders) {
  if (kSanitized) GTEST_SKIP() << "too large for a sanitizer build";
  constexpr int kSide = 12000;
  const std::string input = Path("big.exr"), output = Path("big-out.exr");
  OIIO::ImageSpec header(kSide, kSide, 1, TypeDesc::HALF);
  header.channelnames = {"Y"};
  const auto out = OIIO::ImageOutput::create(input);
  ASSERT_TRUE(out && out->open(input, header)) << OIIO::geterror();
  std::vector<float> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    std::fill(row.begin(), row.end(), y == 0 || y == kSide - 1 ? 0.75f : 0.25f);
    ASSERT_TRUE(out->write_scanline(y, 0, TypeDesc::FLOAT, row.data())) << out->geterror();
  }
  ASSERT_TRUE(out->close());
  const ToolResult result = RunCli({"render", input, "-o", output, "--threshold", "0.5"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto in = OIIO::ImageInput::open(output);
  ASSERT_TRUE(in) << OIIO::geterror();
  for (const int y : {0, kSide / 2, kSide - 1}) {
    ASSERT_TRUE(in->read_scanline(y, 0, TypeDesc::FLOAT, row.data())) << in->geterror();
    const float expected = y == kSide / 2 ? 0.0f : 1.0f;
    EXPECT_EQ(std::count(row.begin(), row.end(), expected), kSide) << "row " << y;
  }
}

// WebP, which OpenImageIO would hand over premultiplied, reaches the effect with its alpha as
// stored: a full blend written as PNG holds the WebP's own samples.
TEST_F(RoundTripTest, WebpAlphaPassesAsStored) {
  OIIO::ImageSpec header(16, 8, 4, TypeDesc::UINT8);
  header.attribute("oiio:UnassociatedAlpha", 1);
  std::vector<uint8_t> pixels(16 * 8 * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 40 + i % 97 : (i * 37) % 256);
  const auto out = OIIO::ImageOutput::create(Path("in.webp"));
  ASSERT_TRUE(out->open(Path("in.webp"), header) &&
              out->write_image(TypeDesc::UINT8, pixels.data()) && out->close())
      << out->geterror();
  ASSERT_EQ(RunCli({"render", Path("in.webp"), "-o", Path("out.png"), "--blend", "1"}).status, 0);
  EXPECT_EQ(ReadStored(Path("out.png")).bytes, ReadStored(Path("in.webp")).bytes);
}

// A PNG's colour chunks (gamma, or a profile) and pixel density pass to a PNG output as they
// were: OpenImageIO reads the same attributes from both.
TEST_F(RoundTripTest, PngKeepsItsColourChunks) {
  // An ICC header as libpng checks it (size, version, class, colour space, signature, D50), no
  // tags, then bytes of our own.
  std::vector<uint8_t> profile(300);
  for (size_t i = 132; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7);
  const auto put = [&](size_t at, const char* bytes, size_t count) {
    std::copy(bytes, bytes + count, profile.begin() + long(at));
  };
  put(0, "\0\0\x01\x2c", 4);
  put(8, "\x02\x10\0\0mntrRGB XYZ ", 16);
  put(36, "acsp", 4);
  put(68, "\0\0\xf6\xd6\0\x01\0\0\0\0\xd3\x2d", 12);
  for (const bool with_profile : {false, true}) {
    OIIO::ImageSpec header(4, 3, 3, TypeDesc::UINT8);
    header.attribute("XResolution", 300.0f);
    header.attribute("YResolution", 150.0f);
    header.attribute("ResolutionUnit", "cm");
    if (with_profile)
      header.attribute("ICCProfile", TypeDesc(TypeDesc::UINT8, int(profile.size())),
                       profile.data());
    else
      header.attribute("oiio:ColorSpace", "Gamma1.8");
    const std::vector<uint8_t> pixels(4 * 3 * 3, 200);
    const auto out = OIIO::ImageOutput::create(Path("in.png"));
    ASSERT_TRUE(out->open(Path("in.png"), header) &&
                out->write_image(TypeDesc::UINT8, pixels.data()) && out->close())
        << out->geterror();
    ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", Path("out.png")}).status, 0);
    const auto input = OIIO::ImageInput::open(Path("in.png"));
    const auto output = OIIO::ImageInput::open(Path("out.png"));
    ASSERT_TRUE(input && output);
    EXPECT_EQ(input->spec().extra_attribs.size(), output->spec().extra_attribs.size());
    for (const OIIO::ParamValue& attribute : input->spec().extra_attribs) {
      const OIIO::ParamValue* kept = output->spec().find_attribute(attribute.name());
      ASSERT_NE(kept, nullptr) << attribute.name();
      EXPECT_EQ(kept->get_string(), attribute.get_string()) << attribute.name();
    }
    EXPECT_NE(input->spec().find_attribute(with_profile ? "ICCProfile" : "oiio:Gamma"), nullptr);
  }
}

// The preview's PNG: 8-bit RGBA at every depth, 16-bit values scaled, float clipped to 0..1.
TEST(PreviewPng, IsEightBitRgbaAtEveryDepth) {
  const std::string path =
      (fs::temp_directory_path() / ("qz-preview-" + std::to_string(getpid()) + ".png")).string();
  minihost::World w16(PF_PixelFormat_ARGB64, 2, 1);
  w16.At<PF_Pixel16>(0, 0) = {32768, 0, 16384, 32768};
  w16.At<PF_Pixel16>(1, 0) = {128, 129, 32767, 1};
  minihost::World wf(PF_PixelFormat_ARGB128, 2, 1);
  wf.At<PF_PixelFloat>(0, 0) = {1, -1, 0.5f, 2};
  wf.At<PF_PixelFloat>(1, 0) = {0, NAN, 1.0f / 255, INFINITY};
  const std::pair<const minihost::World*, std::vector<uint8_t>> kCases[] = {
      {&w16, {0, 128, 255, 255, 1, 255, 0, 1}},  // RGBA order; 16-bit rounds to nearest
      {&wf, {0, 128, 255, 255, 0, 1, 255, 0}},
  };
  for (const auto& [world, expected] : kCases) {
    const std::vector<uint8_t> png = imageio::EncodePreviewPng(*world);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const StoredImage s = ReadStored(path);
    EXPECT_EQ(s.format, TypeDesc::UINT8);
    EXPECT_EQ(s.names, (std::vector<std::string>{"R", "G", "B", "A"}));
    EXPECT_EQ(s.bytes, expected);
  }
  fs::remove(path);
}

}  // namespace
