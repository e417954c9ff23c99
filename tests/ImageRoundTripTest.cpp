// SPDX-License-Identifier: GPL-2.0-or-later
// The image layer's exactness, through the tool: at every depth and layout a full blend gives the
// file's own samples back bit for bit, and what each measure leaves unchanged (16-bit alpha
// included) keeps its codes; outputs keep their mode, a symlink is written through, and
// OpenImageIO's formats are written whole.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "../image/Image.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "PngBytes.h"
#include "StoredImage.h"
#include "TestFolder.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using OIIO::TypeDesc;

ToolResult RunCli(const std::vector<std::string>& args) {
  static const std::string tool = qz::support::ExecutableDirectory() + "qz-threshold";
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

// Random samples over the whole range with repeats, written by OpenImageIO; 33x300 by default, so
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

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

// Frames that compress well, as photographs and renders do, whose PNG data is inflated and
// unfiltered by the tool's own stream decoder (every filter type libpng picks among, every pixel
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

// A GIF holds a thresholded RGB frame (eight opaque colours) exactly, and is written under
// --compression auto; a frame it cannot hold is written only when asked for, and HEIF never
// under auto. A DPX header names the output's own file.
TEST_F(RoundTripTest, OpenImageIOFormatsHoldWhatTheyAreGiven) {
  std::vector<uint8_t> rows;
  for (int i = 0; i < 32 * 20; ++i)
    for (const int bit : {1, 2, 4}) rows.push_back((i * 5 + i / 32) & bit ? 255 : 0);
  PutFile(Path("few.png"), MakePng(32, 20, 8, 2, rows));
  ASSERT_EQ(RunCli({"render", Path("few.png"), "-o", Path("few.gif"), "--blend", "1"}).status, 0);
  const StoredImage gif = ReadStored(Path("few.gif"));
  ASSERT_EQ(gif.channels, 4);  // OpenImageIO reads GIF as RGBA
  for (size_t p = 0; p < rows.size() / 3; ++p)
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(gif.bytes[p * 4 + c], rows[p * 3 + c]) << p;

  WriteRandom(Path("many.png"), {"R", "G", "B"}, TypeDesc::UINT8);
  EXPECT_EQ(RunCli({"render", Path("many.png"), "-o", Path("many.gif"), "--blend", "1"}).status, 1);
  EXPECT_FALSE(fs::exists(Path("many.gif")));
  EXPECT_EQ(
      RunCli({"render", Path("many.png"), "-o", Path("many.gif"), "--compression", "fast"}).status,
      0);

  // HEIF is compressed with loss, even a frame of eight colours. (libx265 leaks an allocation a
  // frame, which the sanitizer builds report as the tool's.)
  if (!kSanitized) {
    const ToolResult heic = RunCli({"render", Path("few.png"), "-o", Path("few.heic")});
    EXPECT_EQ(heic.status, 1);
    EXPECT_NE(heic.err.find("few.heic: cannot write: HEIF compresses with loss"), std::string::npos)
        << heic.err;
    EXPECT_FALSE(fs::exists(Path("few.heic")));
  }

  ASSERT_EQ(RunCli({"render", Path("few.png"), "-o", Path("Frame.dpx")}).status, 0);
  const std::vector<uint8_t> dpx = FileBytes(Path("Frame.dpx"));
  ASSERT_GT(dpx.size(), 136u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dpx[36])), "Frame.dpx");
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

// WebP reaches the effect with its alpha as stored, never premultiplied (colour 169 at alpha 116
// stays 169, colours under alpha 0 stay): a full blend written as PNG holds the WebP's own
// samples, and one written as WebP is lossless, with the input's ICC profile and Exif.
TEST_F(RoundTripTest, WebpAlphaPassesAsStored) {
  constexpr int kWidth = 16, kHeight = 8;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? (i / 4) % 7 * 40 : (i * 37) % 256);
  pixels[0] = 169, pixels[3] = 116;
  WebPConfig config;
  WebPPicture picture;
  ASSERT_TRUE(WebPConfigInit(&config) && WebPConfigLosslessPreset(&config, 0) &&
              WebPPictureInit(&picture));
  config.exact = 1;
  picture.use_argb = 1, picture.width = kWidth, picture.height = kHeight;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite, picture.custom_ptr = &writer;
  ASSERT_TRUE(WebPPictureImportRGBA(&picture, pixels.data(), kWidth * 4) &&
              WebPEncode(&config, &picture));
  WebPPictureFree(&picture);
  const std::vector<uint8_t> icc = {1, 2, 3, 4, 5}, exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  WebPData image{writer.mem, writer.size}, assembled;
  WebPMux* mux = WebPMuxCreate(&image, 1);
  const WebPData icc_data{icc.data(), icc.size()}, exif_data{exif.data(), exif.size()};
  ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &icc_data, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exif_data, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  PutFile(Path("in.webp"), {assembled.bytes, assembled.bytes + assembled.size});
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPMemoryWriterClear(&writer);

  ASSERT_EQ(RunCli({"render", Path("in.webp"), "-o", Path("out.png"), "--blend", "1"}).status, 0);
  EXPECT_EQ(ReadStored(Path("out.png")).bytes, pixels);
  for (const char* compression : {"auto", "fast", "small", "none"}) {
    const ToolResult result = RunCli({"render", Path("in.webp"), "-o", Path("out.webp"), "--blend",
                                      "1", "--compression", compression});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<uint8_t> written = FileBytes(Path("out.webp"));
    int width = 0, height = 0;
    uint8_t* decoded = WebPDecodeRGBA(written.data(), written.size(), &width, &height);
    ASSERT_NE(decoded, nullptr) << compression;
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + pixels.size()), pixels) << compression;
    WebPFree(decoded);
    const WebPData data{written.data(), written.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    for (const auto& [fourcc, kept] : {std::pair{"ICCP", &icc}, std::pair{"EXIF", &exif}}) {
      WebPChunkIterator chunk;
      ASSERT_TRUE(WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) << fourcc;
      EXPECT_EQ(std::vector<uint8_t>(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size),
                *kept);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
  }
}

// An animated WebP names its frames, like a multi-page TIFF, and --subimage N reads frame N as
// libwebp composes it on the canvas, alpha as stored.
TEST_F(RoundTripTest, AnimatedWebpReadsTheFramePicked) {
  constexpr int kWidth = 6, kHeight = 4;
  WebPAnimEncoderOptions options;
  WebPConfig config;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options) && WebPConfigInit(&config) &&
              WebPConfigLosslessPreset(&config, 0));
  config.exact = 1;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 - f * 50 : i * 11 + size_t(f) * 80);
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1, picture.width = kWidth, picture.height = kHeight;
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, pixels.data(), kWidth * 4));
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, f * 100, &config));
    WebPPictureFree(&picture);
    frames.push_back(pixels);
  }
  WebPData animation;
  WebPDataInit(&animation);
  ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, 300, nullptr) &&
              WebPAnimEncoderAssemble(encoder, &animation));
  PutFile(Path("anim.webp"), {animation.bytes, animation.bytes + animation.size});
  WebPDataClear(&animation);
  WebPAnimEncoderDelete(encoder);

  const ToolResult refused = RunCli({"render", Path("anim.webp"), "-o", Path("out.png")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("anim.webp: has 3 subimages"), std::string::npos) << refused.err;
  for (int f = 0; f < 3; ++f) {
    const ToolResult picked = RunCli({"render", Path("anim.webp"), "-o", Path("out.png"),
                                      "--blend", "1", "--subimage", std::to_string(f)});
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(ReadStored(Path("out.png")).bytes, frames[size_t(f)]) << "frame " << f;
  }
}

// Netpbm files of every kind read as stored: plain and binary, bilevel (1 is black), a maxval
// below the type's largest spread over its range, 16-bit codes exact (none a code low), PAM tuple
// types with alpha; a full blend writes the same samples back, 16-bit as 16-bit.
struct PnmCase {
  const char* name;
  std::string file;
  const char* written;  // the header the tool writes back
  std::vector<std::string> channels;
  TypeDesc::BASETYPE type;
  std::vector<uint16_t> samples;
};

const PnmCase kPnmCases[] = {
    {"PlainBitmap",
     "P1\n# a comment\n3 2\n1 0 1\n0 1 0\n",
     "P5\n3 2\n255\n",
     {"Y"},
     TypeDesc::UINT8,
     {0, 255, 0, 255, 0, 255}},
    {"Bitmap",
     "P4\n10 1\n\xA5\x40"s,
     "P5\n10 1\n255\n",
     {"Y"},
     TypeDesc::UINT8,
     {0, 255, 0, 255, 255, 0, 255, 0, 255, 0}},
    {"PlainGreyMaxval15", "P2 2 1 15 0 15", "P5\n2 1\n255\n", {"Y"}, TypeDesc::UINT8, {0, 255}},
    {"Grey16",
     "P5\n3 1\n65535\n\x7F\xFF\x80\x00\xFF\xFF"s,
     "P5\n3 1\n65535\n",
     {"Y"},
     TypeDesc::UINT16,
     {32767, 32768, 65535}},
    {"PlainColour16",
     "P3\n2 1\n65535\n1 32768 65535 40000 3 0\n",
     "P6\n2 1\n65535\n",
     {"R", "G", "B"},
     TypeDesc::UINT16,
     {1, 32768, 65535, 40000, 3, 0}},
    {"Colour8",
     "P6\n1 1\n255\n\x01\x02\x03"s,
     "P6\n1 1\n255\n",
     {"R", "G", "B"},
     TypeDesc::UINT8,
     {1, 2, 3}},
    {"PamRgbAlpha",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE "
     "RGB_ALPHA\nENDHDR\n\xA9\x0A\x14\x74"s,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
     {"R", "G", "B", "A"},
     TypeDesc::UINT8,
     {169, 10, 20, 116}},
    {"PamGreyAlpha16",
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE "
     "GRAYSCALE_ALPHA\nENDHDR\n\x80\x01\x00\x02"s,
     "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
     {"Y", "A"},
     TypeDesc::UINT16,
     {32769, 2}},
};

class PnmTest : public RoundTripTest, public ::testing::WithParamInterface<PnmCase> {};

TEST_P(PnmTest, ReadsAndWritesSamplesAsStored) {
  const PnmCase& c = GetParam();
  PutFile(Path("in.pnm"), {c.file.begin(), c.file.end()});
  const ToolResult png = RunCli({"render", Path("in.pnm"), "-o", Path("out.png"), "--blend", "1"});
  ASSERT_EQ(png.status, 0) << png.err;
  const StoredImage read = ReadStored(Path("out.png"));
  EXPECT_EQ(read.format, c.type);
  std::vector<uint16_t> samples;
  for (size_t i = 0; i < read.bytes.size(); i += read.format.size())
    samples.push_back(read.format.size() == 2 ? *reinterpret_cast<const uint16_t*>(&read.bytes[i])
                                              : read.bytes[i]);
  EXPECT_EQ(samples, c.samples);
  EXPECT_EQ(read.channels, static_cast<int>(c.channels.size()));

  const ToolResult pnm = RunCli({"render", Path("in.pnm"), "-o", Path("out.pnm"), "--blend", "1"});
  ASSERT_EQ(pnm.status, 0) << pnm.err;
  const std::vector<uint8_t> written = FileBytes(Path("out.pnm"));
  const std::string head = c.written;
  ASSERT_GE(written.size(), head.size());
  EXPECT_EQ(std::string(written.begin(), written.begin() + long(head.size())), head);
  std::vector<uint16_t> stored;
  for (size_t i = head.size(); i < written.size(); i += c.type == TypeDesc::UINT16 ? 2 : 1)
    stored.push_back(c.type == TypeDesc::UINT16 ? uint16_t(written[i] << 8 | written[i + 1])
                                                : written[i]);
  EXPECT_EQ(stored, c.samples);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PnmTest, ::testing::ValuesIn(kPnmCases), CaseName());

// Frames larger than one band of rows in every codec's reader and writer, through the tool and
// back, compared sample by sample with the original: a band put at the wrong rows, or one row
// short, shows. Sizes from the codecs' bands: PNG and OpenImageIO read 64 rows at a time, the
// TIFF reader about 8 MiB, OpenEXR two chunks a thread within 8 MiB, JPEG about 4 MiB.
struct ManyBands {
  const char* name;
  const char* extension;  // through this format
  std::vector<std::string> channels;
  TypeDesc::BASETYPE type;
  int width, height;
};

const ManyBands kManyBands[] = {
    {"Png", ".png", {"R", "G", "B", "A"}, TypeDesc::UINT16, 64, 300},
    {"Tiff", ".tif", {"R", "G", "B", "A"}, TypeDesc::UINT16, 64, 17000},
    {"Exr", ".exr", {"R", "G", "B", "A"}, TypeDesc::HALF, 40, 1100},
    {"Jpeg", ".jpg", {"R", "G", "B"}, TypeDesc::UINT8, 512, 3000},
    {"Webp", ".webp", {"R", "G", "B", "A"}, TypeDesc::UINT8, 64, 300},
    {"Pnm", ".ppm", {"R", "G", "B"}, TypeDesc::UINT16, 64, 300},
    {"Pam", ".pam", {"Y", "A"}, TypeDesc::UINT8, 64, 300},
    {"Tga", ".tga", {"R", "G", "B", "A"}, TypeDesc::UINT8, 64, 300},
    {"Sgi", ".sgi", {"R", "G", "B"}, TypeDesc::UINT16, 64, 300},
    {"Bmp", ".bmp", {"R", "G", "B"}, TypeDesc::UINT8, 64, 300},
};

class ManyBandsTest : public RoundTripTest, public ::testing::WithParamInterface<ManyBands> {};

TEST_P(ManyBandsTest, RoundTripKeepsEverySample) {
  const ManyBands& c = GetParam();
  // The original in a format that holds it exactly and that OpenImageIO reads and writes fast:
  // TIFF for integers, OpenEXR for halves.
  const std::string kind = c.type == TypeDesc::HALF ? ".exr" : ".tif";
  WriteRandom(Path("original" + kind), c.channels, c.type, c.width, c.height);
  const std::string through = Path(std::string("through") + c.extension);
  const ToolResult there =
      RunCli({"render", Path("original" + kind), "-o", through, "--blend", "1", "--threads", "3"});
  ASSERT_EQ(there.status, 0) << there.err;
  const ToolResult back =
      RunCli({"render", through, "-o", Path("back" + kind), "--blend", "1", "--threads", "3"});
  ASSERT_EQ(back.status, 0) << back.err;
  // JPEG is lossy: what the tool read from it is what libjpeg decodes, read here by OpenImageIO.
  const StoredImage expected = std::string(c.extension) == ".jpg"
                                   ? ReadStored(through)
                                   : ReadStored(Path("original" + kind));
  const StoredImage got = ReadStored(Path("back" + kind));
  ASSERT_EQ(got.width, c.width);
  ASSERT_EQ(got.height, c.height);
  ASSERT_EQ(got.bytes.size(), expected.bytes.size());
  const size_t row_bytes = got.bytes.size() / size_t(c.height);
  for (int y = 0; y < c.height; ++y)
    ASSERT_TRUE(std::equal(got.bytes.begin() + long(y * row_bytes),
                           got.bytes.begin() + long((y + 1) * row_bytes),
                           expected.bytes.begin() + long(y * row_bytes)))
        << "row " << y << " differs";
}

INSTANTIATE_TEST_SUITE_P(Codecs, ManyBandsTest, ::testing::ValuesIn(kManyBands), CaseName());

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

// A PNG's profile keeps its own name in the output's iCCP chunk, however short.
TEST_F(RoundTripTest, PngKeepsItsProfileName) {
  const std::vector<uint8_t> profile(200, 9);
  uLongf bytes = compressBound(uLong(profile.size()));
  std::vector<uint8_t> iccp = {'i', 'c', 'c', 0, 0};
  iccp.resize(iccp.size() + bytes);
  ASSERT_EQ(compress(&iccp[5], &bytes, profile.data(), uLong(profile.size())), Z_OK);
  iccp.resize(5 + bytes);
  PutFile(Path("in.png"), MakePng(3, 2, 8, 0, {10, 20, 30, 40, 50, 60}, {{"iCCP", iccp}}));
  ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", Path("out.png")}).status, 0);
  const PngChunkList chunks = ChunksOf(FileBytes(Path("out.png")));
  const auto kept = std::find_if(chunks.begin(), chunks.end(),
                                 [](const auto& chunk) { return chunk.first == "iCCP"; });
  ASSERT_NE(kept, chunks.end());
  const std::vector<uint8_t>& data = kept->second;
  ASSERT_GT(data.size(), 5u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 5), std::string("icc\0\0", 5));
  std::vector<uint8_t> read(profile.size());
  uLongf read_bytes = read.size();
  EXPECT_EQ(uncompress(read.data(), &read_bytes, &data[5], uLong(data.size() - 5)), Z_OK);
  EXPECT_EQ(read, profile);
}

// A PNG whose tRNS chunk names a colour key (or, for a palette, each entry's alpha): keyed pixels
// read transparent, every other opaque, colours as stored; a full blend writes them as RGBA. The
// same with the rows interlaced, where whole-byte pixels let the test interlace them: the rows
// then come through another decoder than the tool's own stream decoder (libspng).
struct ColourKey {
  const char* name;
  uint8_t bit_depth, colour_type;
  std::vector<uint8_t> rows;  // 4x2 pixels as PNG stores them
  std::vector<uint8_t> trns;
  std::vector<uint8_t> palette;  // PLTE, for colour type 3
  std::vector<uint16_t> rgba;    // expected, 8 samples of RGBA per row
};

const ColourKey kColourKeys[] = {
    {"Grey8", 8, 0, {7, 9, 7, 200, 9, 7, 0, 255}, {0, 7}, {}, {7, 7, 7, 0,   9,   9,   9,   255,
                                                               7, 7, 7, 0,   200, 200, 200, 255,
                                                               9, 9, 9, 255, 7,   7,   7,   0,
                                                               0, 0, 0, 255, 255, 255, 255, 255}},
    {"Grey2", 2, 0, {0b00011011, 0b11100100}, {0, 2}, {}, {0,   0,   0,   255, 85,  85,  85,  255,
                                                           170, 170, 170, 0,   255, 255, 255, 255,
                                                           255, 255, 255, 255, 170, 170, 170, 0,
                                                           85,  85,  85,  255, 0,   0,   0,   255}},
    {"Grey16",
     16,
     0,
     {0x12, 0x34, 0x12, 0x35, 0xFF, 0xFF, 0x12, 0x34, 0x00, 0x01, 0x12, 0x34, 0x80, 0x00, 0x12,
      0x33},
     {0x12, 0x34},
     {},
     {0x1234, 0x1234, 0x1234, 0,      0x1235, 0x1235, 0x1235, 65535,  65535,  65535,  65535,
      65535,  0x1234, 0x1234, 0x1234, 0,      1,      1,      1,      65535,  0x1234, 0x1234,
      0x1234, 0,      0x8000, 0x8000, 0x8000, 65535,  0x1233, 0x1233, 0x1233, 65535}},
    {"Rgb8",
     8,
     2,
     {1, 2, 3, 1, 2, 4, 1, 2, 3, 9, 9, 9, 3, 2, 1, 1, 2, 3, 0, 0, 0, 255, 255, 255},
     {0, 1, 0, 2, 0, 3},
     {},
     {1, 2, 3, 0,   1, 2, 4, 255, 1, 2, 3, 0,   9,   9,   9,   255,
      3, 2, 1, 255, 1, 2, 3, 0,   0, 0, 0, 255, 255, 255, 255, 255}},
    {"Rgb16",
     16,
     2,
     {0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4, 0,   1,   0,   2,   0,   3,   1, 0, 1, 0, 1, 0,
      0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 1, 0, 2, 0, 3},
     {0, 1, 0, 2, 0, 3},
     {},
     {1, 2, 3, 0, 1, 2, 4, 65535, 1,     2,     3,     0,     256, 256, 256, 65535,
      1, 2, 3, 0, 0, 0, 0, 65535, 65535, 65535, 65535, 65535, 1,   2,   3,   0}},
    {"PaletteAlphas",
     8,
     3,
     {0, 1, 2, 3, 3, 2, 1, 0},
     {0, 128, 255},
     {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3},
     {10, 20, 30, 0,   40, 50, 60, 128, 70, 80, 90, 255, 1,  2,  3,  255,
      1,  2,  3,  255, 70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}},
};

class ColourKeyTest : public RoundTripTest, public ::testing::WithParamInterface<ColourKey> {};

TEST_P(ColourKeyTest, KeyedPixelsReadTransparent) {
  const ColourKey& c = GetParam();
  PngChunkList before;
  if (!c.palette.empty()) before.emplace_back("PLTE", c.palette);
  before.emplace_back("tRNS", c.trns);
  for (const bool interlaced : {false, true}) {
    if (interlaced && c.bit_depth < 8) continue;
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    PutFile(Path("in.png"), MakePng(4, 2, c.bit_depth, c.colour_type, c.rows, before, {},
                                    interlaced));
    const ToolResult result =
        RunCli({"render", Path("in.png"), "-o", Path("out.png"), "--blend", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    const StoredImage out = ReadStored(Path("out.png"));
    ASSERT_EQ(out.names, (std::vector<std::string>{"R", "G", "B", "A"}));
    ASSERT_EQ(out.format, c.bit_depth == 16 ? TypeDesc::UINT16 : TypeDesc::UINT8);
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < out.bytes.size(); i += out.format.size())
      samples.push_back(out.format.size() == 2 ? *reinterpret_cast<const uint16_t*>(&out.bytes[i])
                                               : out.bytes[i]);
    EXPECT_EQ(samples, c.rgba);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ColourKeyTest, ::testing::ValuesIn(kColourKeys), CaseName());

// The metadata chunks (Exif, text of the three kinds, XMP in an iTXt) pass from a PNG input to a
// PNG output as they were stored, in their order, those after the pixels moved before them.
TEST_F(RoundTripTest, PngKeepsItsMetadataChunks) {
  const auto bytes = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  const std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0,
                                     3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0, 0,    0};
  const PngChunkList before = {
      {"eXIf", exif},
      {"tEXt", bytes(std::string("Title\0A frame", 13))},
      {"zTXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 0x78, 0x9c, 3, 0, 0, 0, 0, 1}},
      {"iTXt", bytes(std::string("XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>", 34))}};
  const PngChunkList after = {{"tEXt", bytes(std::string("Author\0Someone", 14))}};
  const std::vector<uint8_t> rows = {10, 20, 30, 40, 50, 60};
  PutFile(Path("in.png"), MakePng(3, 2, 8, 0, rows, before, after));
  ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", Path("out.png"), "--blend", "1"}).status, 0);
  PngChunkList kept;
  for (const auto& chunk : ChunksOf(FileBytes(Path("out.png"))))
    if (chunk.first == "eXIf" || chunk.first.substr(2) == "Xt") kept.push_back(chunk);
  PngChunkList expected = before;
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(ReadStored(Path("out.png")).bytes, rows);
}

// An animated PNG's images are its default image (subimage 0) and its frames, each read as a
// player shows it: frames composed over or replacing the canvas, then disposed of to nothing, to
// transparency or to the canvas before them; 16-bit frames too. Its count is named when none is
// picked.
struct Animation {
  const char* name;
  bool default_is_frame;  // the default image is the animation's first frame
  uint8_t bit_depth;
};

const Animation kAnimations[] = {
    {"DefaultImageIsFirstFrame", true, 8},
    {"DefaultImageApart", false, 8},
    {"SixteenBit", true, 16},
};

class AnimatedPngTest : public RoundTripTest, public ::testing::WithParamInterface<Animation> {};

TEST_P(AnimatedPngTest, EachFrameReadsAsShown) {
  const Animation& a = GetParam();
  const size_t sample = a.bit_depth / 8;
  // RGBA pixels as 8-bit values, stored at the file's depth (16-bit: v * 257, big-endian).
  const auto stored = [&](const std::vector<uint8_t>& values) {
    std::vector<uint8_t> bytes;
    for (const uint8_t v : values)
      for (size_t i = 0; i < sample; ++i) bytes.push_back(v);
    return bytes;
  };
  const auto control = [](uint32_t sequence, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                          uint8_t dispose, uint8_t blend) {
    std::vector<uint8_t> c;
    for (const uint32_t v : {sequence, w, h, x, y})
      for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(v >> shift));
    c.insert(c.end(), {0, 1, 0, 10, dispose, blend});
    return c;
  };
  const auto frame_data = [&](uint32_t sequence, const std::vector<uint8_t>& values, uint32_t h) {
    std::vector<uint8_t> data;
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(sequence >> shift));
    const auto deflated = DeflatedRows(stored(values), h);
    data.insert(data.end(), deflated.begin(), deflated.end());
    return data;
  };
  // A 3x2 canvas: the default image opaque; frame B, 2x2 at (1, 0), composed over it with a
  // pixel at alpha 0 and one at 128, then cleared to transparency; frame C, 1x1 at (0, 1),
  // replacing the canvas, then the canvas restored; frame D, 1x1 at (2, 1), over that.
  const std::vector<uint8_t> base = {10,  20,  30,  255, 40,  50,  60,  255, 70,  80,  90,  255,
                                     100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 255};
  const std::vector<uint8_t> b = {200, 0, 0, 255, 1, 2, 3, 0, 0, 200, 0, 128, 0, 0, 200, 255};
  const std::vector<uint8_t> c = {9, 8, 7, 6};
  const std::vector<uint8_t> d = {5, 5, 5, 255};
  PngChunkList before = {{"acTL", {0, 0, 0, uint8_t(a.default_is_frame ? 4 : 3), 0, 0, 0, 0}}};
  if (a.default_is_frame) before.emplace_back("fcTL", control(0, 3, 2, 0, 0, 0, 0));
  const PngChunkList after = {
      {"fcTL", control(1, 2, 2, 1, 0, 1, 1)}, {"fdAT", frame_data(2, b, 2)},
      {"fcTL", control(3, 1, 1, 0, 1, 2, 0)}, {"fdAT", frame_data(4, c, 1)},
      {"fcTL", control(5, 1, 1, 2, 1, 0, 1)}, {"fdAT", frame_data(6, d, 1)}};
  PutFile(Path("anim.png"), MakePng(3, 2, a.bit_depth, 6, stored(base), before, after));

  // Frame B over the default image (or over transparency when the default image stands apart);
  // at alpha 128 over (130, 140, 150): (0 * 128 + 130 * 127) / 255 rounded, and so on.
  const std::vector<uint8_t> over_base = {10,  20,  30,  255, 200, 0,   0,  255, 70, 80, 90,  255,
                                          100, 110, 120, 255, 65,  170, 75, 255, 0,  0,  200, 255};
  const std::vector<uint8_t> over_nothing = {0, 0, 0, 0, 200, 0,   0, 255, 0, 0, 0,   0,
                                             0, 0, 0, 0, 0,   200, 0, 128, 0, 0, 200, 255};
  // After B, its 2x2 cleared to transparency: pixels 1, 2, 4 and 5 of the canvas.
  std::vector<uint8_t> cleared = a.default_is_frame ? base : std::vector<uint8_t>(24, 0);
  for (const size_t pixel : {1, 2, 4, 5}) std::fill_n(cleared.begin() + long(pixel * 4), 4, 0);
  std::vector<uint8_t> after_c = cleared, after_d = cleared;
  std::copy(c.begin(), c.end(), after_c.begin() + 12);  // C replaces pixel 3, later restored
  std::copy(d.begin(), d.end(), after_d.begin() + 20);  // D, opaque, over pixel 5
  const std::vector<std::vector<uint8_t>> images = {
      base, a.default_is_frame ? over_base : over_nothing, after_c, after_d};

  const ToolResult refused = RunCli({"render", Path("anim.png"), "-o", Path("out.png")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("anim.png: has 4 subimages"), std::string::npos) << refused.err;
  for (size_t i = 0; i < images.size(); ++i) {
    const ToolResult picked = RunCli({"render", Path("anim.png"), "-o", Path("out.png"), "--blend",
                                      "1", "--subimage", std::to_string(i)});
    ASSERT_EQ(picked.status, 0) << picked.err;
    const StoredImage out = ReadStored(Path("out.png"));
    std::vector<uint8_t> eight;  // 16-bit samples back on the 8-bit scale, rounded
    for (size_t s = 0; s < out.bytes.size(); s += sample)
      eight.push_back(
          sample == 1 ? out.bytes[s]
                      : uint8_t((*reinterpret_cast<const uint16_t*>(&out.bytes[s]) + 128) / 257));
    EXPECT_EQ(eight, images[i]) << "subimage " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Animations, AnimatedPngTest, ::testing::ValuesIn(kAnimations), CaseName());

}  // namespace
