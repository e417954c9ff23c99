// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile inputs and failing disks: each case hands the tool files meant to break it and checks
// the message, the exit status, that an existing output is byte for byte as it was, that no
// temporary file is left, and that memory stayed bounded (under prlimit --as, and by peak RSS).
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "PngBytes.h"
#include "TestFolder.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using OIIO::TypeDesc;

const std::string& Tool() {
  static const std::string path = qz::support::ExecutableDirectory() + "qz-threshold";
  return path;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void PutBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Keeps the first `fraction` of a file: data cut off as a failed copy leaves it.
void Truncate(const std::string& path, double fraction) {
  fs::resize_file(path,
                  static_cast<uintmax_t>(static_cast<double>(fs::file_size(path)) * fraction));
}

// An image of noise (nothing compresses it) written by OpenImageIO, one subimage per entry of
// `channel_sets`.
void WriteNoise(const std::string& path, int width, int height,
                const std::vector<std::vector<std::string>>& channel_sets,
                TypeDesc type = TypeDesc::UINT8) {
  const auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << OIIO::geterror();
  std::vector<OIIO::ImageSpec> headers;
  for (const auto& names : channel_sets) {
    OIIO::ImageSpec header(width, height, static_cast<int>(names.size()), type);
    header.channelnames = names;
    header.attribute("oiio:UnassociatedAlpha", 1);
    headers.push_back(header);
  }
  ASSERT_TRUE(out->open(path, static_cast<int>(headers.size()), headers.data())) << out->geterror();
  std::mt19937 rng(7);
  for (size_t s = 0; s < headers.size(); ++s) {
    if (s > 0) {
      ASSERT_TRUE(out->open(path, headers[s], OIIO::ImageOutput::AppendSubimage));
    }
    std::vector<float> values(headers[s].image_pixels() * headers[s].nchannels);
    for (float& v : values) v = std::uniform_real_distribution<float>(0, 1)(rng);
    ASSERT_TRUE(out->write_image(TypeDesc::FLOAT, values.data())) << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

// A PNG whose header claims width x height RGBA pixels, followed by a few bytes of data at most.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height, bool with_data) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  if (with_data) AppendChunk(png, "IDAT", {0x78, 0x01, 0x62, 0x60, 0x00, 0x00});
  AppendChunk(png, "IEND", {});
  return png;
}

// A little-endian TIFF of one grey strip of `bits` bits whose header claims width x height.
std::vector<uint8_t> TiffClaiming(uint32_t width, uint32_t height, uint32_t bits = 8) {
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const std::pair<uint16_t, uint32_t> tags[] = {{256, width}, {257, height}, {258, bits},
                                                {259, 1},     {262, 1},      {273, 200},
                                                {277, 1},     {278, height}, {279, width}};
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(std::size(tags), 2);
  for (const auto& [tag, value] : tags) {
    put(tag, 2);
    put(4, 2);  // LONG
    put(1, 4);
    put(value, 4);
  }
  put(0, 4);
  tiff.resize(220, 0);
  return tiff;
}

// A 16x16 half RGB EXR (in 16x16 tiles if `tiled`) with a comment, written by OpenImageIO, whose
// bytes after the first `after` are replaced by `bytes`.
void PutPatchedExr(const std::string& path, bool tiled, const std::string& after,
                   const std::vector<uint8_t>& bytes) {
  OIIO::ImageSpec header(16, 16, 3, TypeDesc::HALF);
  header.attribute("comments", "a comment");
  if (tiled) header.tile_width = header.tile_height = 16;
  const std::vector<float> pixels(16 * 16 * 3, 0.5f);
  const auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out->open(path, header) && out->write_image(TypeDesc::FLOAT, pixels.data()) &&
              out->close());
  std::vector<uint8_t> exr = Bytes(path);
  const auto at = std::search(exr.begin(), exr.end(), after.begin(), after.end());
  ASSERT_NE(at, exr.end()) << after;
  std::copy(bytes.begin(), bytes.end(), at + long(after.size()));
  PutBytes(path, exr);
}

struct Hostile {
  const char* name;
  // Writes the case's files into the folder (through the path function). in.png, a small RGBA
  // image, noise.png, 256x256 of RGBA noise, and the output (when its folder exists) are there
  // already.
  std::function<void(const std::function<std::string(const std::string&)>& path)> make;
  std::vector<std::string> args;  // after "render"; "@" starts a path in the folder
  const char* message;            // part of the error output
  int status;
  long max_rss_mb = 48;       // bound on the tool's peak resident memory
  long file_size_limit = 0;   // prlimit --fsize, SIGXFSZ ignored: writes past it fail with EFBIG
  bool unprivileged = false;  // run as nobody, so that folder permissions hold for root too
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

// A case of a file that OpenImageIO's module reads, written by OpenImageIO and cut in half:
// refused naming the file, on one line, whatever the format's reader says.
Hostile CutInHalf(const char* name, const std::string& file, const char* message,
                  TypeDesc type = TypeDesc::UINT8) {
  return {name,
          [file, type](const auto& path) {
            WriteNoise(path(file), 64, 64, {{"R", "G", "B"}}, type);
            Truncate(path(file), 0.5);
          },
          {"@" + file, "-o", "@existing.png"},
          message,
          1,
          160};
}

const auto kNothing = [](const auto&) {};

const Hostile kCases[] = {
    {"TruncatedPng",
     [](const auto& path) {
       WriteNoise(path("cut.png"), 64, 64, {{"R", "G", "B", "A"}});
       Truncate(path("cut.png"), 0.5);
     },
     {"@cut.png", "-o", "@existing.png"},
     "cut.png: cannot read: truncated",
     1},
    {"PngClaiming30000Square",
     [](const auto& path) { PutBytes(path("huge.png"), PngClaiming(30000, 30000, false)); },
     {"@huge.png", "-o", "@existing.png"},
     "huge.png: is 30000x30000 pixels, more than --max-pixels 268435456 allows",
     1},
    {"PngClaiming16000SquareWithoutItsData",
     [](const auto& path) { PutBytes(path("huge.png"), PngClaiming(16000, 16000, true)); },
     {"@huge.png", "-o", "@existing.png"},
     "huge.png: cannot read:",
     1},
    {"PngChunkClaimingAGigabyte",  // refused before the memory it claims is taken
     [](const auto& path) {
       std::vector<uint8_t> png = PngClaiming(13, 11, true);
       png[8] = 0x3a;  // IHDR's length, 0x3a00000d
       PutBytes(path("claims.png"), png);
     },
     {"@claims.png", "-o", "@existing.png"},
     "claims.png: cannot read: not a valid PNG (invalid IHDR chunk size)",
     1},
    {"ExrAttributeClaimingGigabytes",  // refused before OpenEXR takes the memory it claims
     [](const auto& path) {
       PutPatchedExr(path("claims.exr"), false, "comments\0string\0"s, {0xFF, 0xFF, 0xFF, 0x7F});
     },
     {"@claims.exr", "-o", "@existing.exr"},
     "claims.exr: cannot read it as OpenEXR: an attribute of its header is larger than the file",
     1},
    {"ExrTilesOfGigapixels",  // refused before OpenEXR takes a tile buffer for each thread
     [](const auto& path) {
       PutPatchedExr(path("tiles.exr"), true, "tiles\0tiledesc\0\x09\0\0\0"s,
                     {0, 0, 1, 0, 0, 0, 1, 0});
     },
     {"@tiles.exr", "-o", "@existing.exr"},
     "tiles.exr: cannot read it as OpenEXR: its tiles are larger than its image",
     1},
    {"PngCutShortInItsBands",  // a frame read, rendered and written in bands, cut in half
     [](const auto& path) {
       PutBytes(path("big.png"), MakePng(8192, 8200, 8, 0, std::vector<uint8_t>(8192 * 8200)));
       Truncate(path("big.png"), 0.5);
     },
     {"@big.png", "-o", "@existing.png"},
     "big.png: cannot read: truncated",
     1,
     192},
    {"TiffClaiming30000Square",
     [](const auto& path) { PutBytes(path("huge.tif"), TiffClaiming(30000, 30000)); },
     {"@huge.tif", "-o", "@existing.png"},
     "huge.tif: is 30000x30000 pixels, more than --max-pixels",
     1,
     160},
    {"Tiff12Bit",
     [](const auto& path) { PutBytes(path("deep.tif"), TiffClaiming(4, 4, 12)); },
     {"@deep.tif", "-o", "@existing.png"},
     "deep.tif: has 12-bit samples; qz-threshold reads 8- and 16-bit unsigned, half and float "
     "TIFF samples, and 1-, 2- and 4-bit grey or palette ones",
     1},
    {"MultiPageTiff",
     [](const auto& path) {
       WriteNoise(path("pages.tif"), 8, 8, {{"R", "G", "B"}, {"R", "G", "B"}});
     },
     {"@pages.tif", "-o", "@existing.png"},
     "pages.tif: has 2 subimages (pages or parts); pick one with --subimage 0 to 1",
     1,
     160},
    {"MultiPartExr",
     [](const auto& path) {
       WriteNoise(path("parts.exr"), 8, 8, {{"R", "G", "B"}, {"R", "G", "B"}, {"Y"}},
                  TypeDesc::HALF);
     },
     {"@parts.exr", "-o", "@existing.png"},
     "parts.exr: has 3 subimages",
     1,
     160},
    {"SubimageOutOfRange",
     [](const auto& path) {
       WriteNoise(path("pages.tif"), 8, 8, {{"R", "G", "B"}, {"R", "G", "B"}});
     },
     {"@pages.tif", "-o", "@existing.png", "--subimage", "2"},
     "pages.tif: has 2 subimages; --subimage 2 is not one of them",
     1,
     160},
    {"ChannelsRG",
     [](const auto& path) {
       WriteNoise(path("rg.exr"), 8, 8, {{"R", "G"}}, TypeDesc::HALF);
     },
     {"@rg.exr", "-o", "@existing.png"},
     "rg.exr: has 2 channels (G, R); qz-threshold reads Y, Y+A, RGB or RGBA",
     1,
     160},
    {"ChannelsRGBZ",
     [](const auto& path) {
       WriteNoise(path("z.exr"), 8, 8, {{"R", "G", "B", "Z"}}, TypeDesc::HALF);
     },
     {"@z.exr", "-o", "@existing.png"},
     "z.exr: has 4 channels (B, G, R, Z)",
     1,
     160},
    {"FifoInput",
     [](const auto& path) { mkfifo(path("fifo.png").c_str(), 0644); },
     {"@fifo.png", "-o", "@existing.png"},
     "fifo.png: not a file",
     1},
    {"HardLinkedOutput",
     [](const auto& path) { fs::create_hard_link(path("existing.png"), path("link.png")); },
     {"@in.png", "-o", "@existing.png"},
     "existing.png: has 2 hard links; replacing it would cut them",
     1},
    {"UnwritableFolder",
     [](const auto& path) {
       fs::create_directory(path("locked"));
       PutBytes(path("locked/out.png"), {'o', 'l', 'd'});
       fs::permissions(path("locked"), fs::perms(0555));
     },
     {"@in.png", "-o", "@locked/out.png"},
     "locked/out.png: cannot write in",
     1,
     48,
     0,
     true},
    {"FullDiskPng",
     kNothing,
     {"@noise.png", "-o", "@existing.png", "--blend", "1"},
     "existing.png: cannot write: File too large",
     1,
     48,
     65536},
    {"FullDiskTiff",
     kNothing,
     {"@noise.png", "-o", "@existing.tif", "--blend", "1"},
     "existing.tif: cannot write: ",
     1,
     160,
     65536},
    {"FullDiskExr",
     kNothing,
     {"@noise.png", "-o", "@existing.exr", "--blend", "1"},
     "existing.exr: cannot write: ",
     1,
     160,
     65536},
    {"FullDiskJpeg",
     kNothing,
     {"@noise.png", "-o", "@existing.jpg", "--blend", "1"},
     "existing.jpg: cannot write: ",
     1,
     160,
     16384},
    {"TruncatedExr",
     [](const auto& path) {
       WriteNoise(path("cut.exr"), 64, 64, {{"R", "G", "B", "A"}}, TypeDesc::HALF);
       Truncate(path("cut.exr"), 0.5);
     },
     {"@cut.exr", "-o", "@existing.png"},
     "cut.exr: cannot read",
     1,
     160},
    {"TruncatedTiff",
     [](const auto& path) {
       WriteNoise(path("cut.tif"), 64, 64, {{"R", "G", "B", "A"}}, TypeDesc::UINT16);
       Truncate(path("cut.tif"), 0.5);
     },
     {"@cut.tif", "-o", "@existing.png"},
     "cut.tif: cannot read its pixels: ",
     1,
     160},
    {"TiffCutInItsLastStrip",
     [](const auto& path) {
       WriteNoise(path("cut.tif"), 64, 64, {{"R", "G", "B"}});
       Truncate(path("cut.tif"), 0.999);
     },
     {"@cut.tif", "-o", "@existing.png"},
     "cut.tif: cannot read its pixels: ",
     1,
     160},
    {"TiffCutInItsHeader",
     [](const auto& path) {
       WriteNoise(path("cut.tif"), 64, 64, {{"R", "G", "B"}});
       Truncate(path("cut.tif"), 0.0005);
     },
     {"@cut.tif", "-o", "@existing.png"},
     "cut.tif: cannot read it as TIFF: ",
     1,
     160},
    {"TruncatedJpeg",
     [](const auto& path) {
       WriteNoise(path("cut.jpg"), 64, 64, {{"R", "G", "B"}});
       Truncate(path("cut.jpg"), 0.5);
     },
     {"@cut.jpg", "-o", "@existing.png"},
     "cut.jpg: cannot read its pixels: Premature end of JPEG file",
     1,
     160},
    CutInHalf("TruncatedTga", "cut.tga", "cut.tga: cannot read: "),
    CutInHalf("TruncatedBmp", "cut.bmp", "cut.bmp: cannot read: "),
    CutInHalf("TruncatedSgi", "cut.sgi", "cut.sgi: cannot read: "),
    CutInHalf("TruncatedDpx", "cut.dpx", "cut.dpx: cannot read: "),
    CutInHalf("TruncatedHdr", "cut.hdr", "cut.hdr: cannot read: ", TypeDesc::FLOAT),
    CutInHalf("TruncatedGif", "cut.gif", "cut.gif: cannot read: "),
    CutInHalf("TruncatedJpeg2000", "cut.jp2", "cut.jp2: cannot read: "),
    CutInHalf("TruncatedIco", "cut.ico", "cut.ico: cannot read: "),
    CutInHalf("TruncatedFits", "cut.fits", "cut.fits: cannot read: "),
    CutInHalf("TruncatedIff", "cut.iff", "cut.iff: cannot read: truncated, its IFF data ends"),
    CutInHalf("TruncatedRla", "cut.rla", "cut.rla: cannot read: "),
    CutInHalf("TruncatedWebp", "cut.webp", "cut.webp: cannot read: truncated"),
    CutInHalf("TruncatedPnm", "cut.ppm",
              "cut.ppm: cannot read: truncated, its PNM data ends early"),
    // Formats that would not hold what the effect rendered are refused unless asked for.
    {"GifWithTransparency",
     kNothing,
     {"@noise.png", "-o", "@existing.gif", "--blend", "1"},
     "existing.gif: cannot write: GIF keeps no transparency, and the frame has some; write it as "
     "PNG or TIFF",
     1,
     160},
    {"GifOfManyColours",
     [](const auto& path) {
       WriteNoise(path("rgb.png"), 64, 64, {{"R", "G", "B"}});
     },
     {"@rgb.png", "-o", "@existing.gif", "--blend", "1"},
     "existing.gif: cannot write: GIF's palette of at most 256 colours does not hold this "
     "frame's colours",
     1,
     160},
    {"SixteenBitsAsWebp",
     [](const auto& path) {
       WriteNoise(path("deep.png"), 16, 16, {{"R", "G", "B"}}, TypeDesc::UINT16);
     },
     {"@deep.png", "-o", "@existing.webp", "--blend", "1"},
     "existing.webp: cannot write: WebP stores 8-bit samples, and the frame has deeper ones; "
     "write it as PNG or TIFF",
     1},
    {"SixteenBitsAsTga",
     [](const auto& path) {
       WriteNoise(path("deep.png"), 16, 16, {{"R", "G", "B"}}, TypeDesc::UINT16);
     },
     {"@deep.png", "-o", "@existing.tga", "--blend", "1"},
     "existing.tga: cannot write: its targa writer stores 8-bit samples, and the frame has 16-bit "
     "ones; write it as PNG or TIFF, which hold it exactly, or accept the loss with --compression",
     1,
     160},
    // An animated PNG names its images, like a multi-page TIFF.
    {"AnimatedPng",
     [](const auto& path) {
       PutBytes(path("anim.png"),
                MakePng(2, 1, 8, 0, {1, 2}, {{"acTL", {0, 0, 0, 5, 0, 0, 0, 0}}}));
     },
     {"@anim.png", "-o", "@existing.png"},
     "anim.png: has 6 subimages (pages or parts); pick one with --subimage 0 to 5",
     1},
    {"FullDiskTga",
     kNothing,
     {"@noise.png", "-o", "@existing.tga", "--blend", "1"},
     "existing.tga: cannot write: ",
     1,
     160,
     65536},
    {"FullDiskBmp",
     kNothing,
     {"@noise.png", "-o", "@existing.bmp", "--blend", "1"},
     "existing.bmp: cannot write: ",
     1,
     160,
     65536},
    // SGI's writer goes by its path and checks no write: its file is checked as it reads back.
    {"FullDiskSgi",
     kNothing,
     {"@noise.png", "-o", "@existing.sgi", "--blend", "1"},
     "existing.sgi: cannot write: ",
     1,
     160,
     65536},
    {"FramesBeyondSixtyFourBits",
     kNothing,
     {"@in.png", "-o", "@out.####.png", "--frames", "0-99999999999999999999"},
     "--frames: '0-99999999999999999999' is not a frame range",
     2},
    {"TooManyFrames",
     kNothing,
     {"@in.png", "-o", "@out.####.png", "--frames", "1-10000001"},
     "--frames: '1-10000001' is 10000001 frames; one run renders at most 10000000",
     2},
    {"TooManyFramesFarApart",
     kNothing,
     {"@in.png", "-o", "@out.####.png", "--frames", "0-9223372036854775807"},
     "--frames: '0-9223372036854775807' is 9223372036854775808 frames",
     2},
    // Ten million frames are checked one by one, never listed first: the missing second frame is
    // found at once, in a fraction of the memory that a list of every frame's paths would take.
    {"TenMillionFramesSecondMissing",
     [](const auto& path) {
       WriteNoise(path("seq.0001.png"), 8, 8, {{"R", "G", "B"}});
     },
     {"@seq.####.png", "-o", "@out.####.png", "--frames", "1-10000000"},
     "frame 2: ",
     1},
    // A bare name is a file in the current folder, never the system's library of that name.
    {"BarePluginName",
     kNothing,
     {"@in.png", "-o", "@existing.png", "--plugin", "libz.so.1"},
     "libz.so.1: no such file",
     1},
    {"FifoAsPlugin",
     [](const auto& path) { mkfifo(path("fifo.so").c_str(), 0644); },
     {"@in.png", "-o", "@existing.png", "--plugin", "@fifo.so"},
     "fifo.so: is a FIFO, not a module file",
     1},
    {"FolderAsPlugin",
     [](const auto& path) { fs::create_directory(path("folder.so")); },
     {"@in.png", "-o", "@existing.png", "--plugin", "@folder.so"},
     "folder.so: is a folder, not a module file",
     1},
    // The first page of the real module: the loader would map its segments past the file's end.
    {"TruncatedModuleAsPlugin",
     [](const auto& path) {
       fs::copy_file(
           qz::support::ExecutableDirectory() + qz::minihost::ModuleFileName("QZThreshold"),
           path("cut.so"));
       fs::resize_file(path("cut.so"), 4096);
     },
     {"@in.png", "-o", "@existing.png", "--plugin", "@cut.so"},
     "cut.so: not a loadable module: it is cut short: its ",
     1},
    {"DeviceAsPlugin",
     kNothing,
     {"@in.png", "-o", "@existing.png", "--plugin", "/dev/zero"},
     "/dev/zero: is a device, not a module file",
     1},
};

class HostileInputTest : public TestFolder, public ::testing::WithParamInterface<Hostile> {
 protected:
  void TearDown() override {
    // A case may lock a folder; unlocked again, it can be removed.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored))
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    TestFolder::TearDown();
  }

  // Runs the tool as the case asks: SIGXFSZ ignored (inherited through exec), the limits set by
  // prlimit, and as nobody if asked.
  ToolResult Run(const Hostile& c, const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"-c", "trap '' XFSZ; exec \"$@\"", "bash"};
    if (c.unprivileged && geteuid() == 0)
      command.insert(command.end(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    command.push_back("prlimit");
    if (!kSanitized) command.push_back("--as=" + std::to_string(4L << 30));
    if (c.file_size_limit) command.push_back("--fsize=" + std::to_string(c.file_size_limit));
    command.insert(command.end(), {"--", Tool(), "render", "--threads", "2"});
    command.insert(command.end(), args.begin(), args.end());
    return RunTool("/bin/bash", command);
  }
};

TEST_P(HostileInputTest, FailsCleanlyWithinBoundedMemory) {
  const Hostile& c = GetParam();
  fs::permissions(dir_, fs::perms(0755));  // the unprivileged cases read their inputs in it
  if (c.unprivileged && geteuid() == 0 &&
      RunTool("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit",
                                   "--", Tool(), "--help"})
              .status != 0)
    GTEST_SKIP() << "nobody cannot run " << Tool() << ": a folder above it is closed to others";
  WriteNoise(Path("in.png"), 16, 16, {{"R", "G", "B", "A"}});
  WriteNoise(Path("noise.png"), 256, 256, {{"R", "G", "B", "A"}});
  std::vector<std::string> args;
  std::string output;
  for (size_t i = 0; i < c.args.size(); ++i) {
    const std::string& arg = c.args[i];
    args.push_back(arg[0] == '@' ? Path(arg.substr(1)) : arg);
    if (i > 0 && c.args[i - 1] == "-o") output = args.back();
  }
  if (fs::is_directory(fs::path(output).parent_path())) PutBytes(output, {'o', 'l', 'd'});
  c.make([this](const std::string& name) { return Path(name); });
  const std::vector<uint8_t> before = Bytes(output);

  const ToolResult result = Run(c, args);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(".qz-"), std::string::npos) << "names a temporary file: " << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
      << "one line, from the tool alone: " << result.err;
  EXPECT_EQ(Bytes(output), before);
  if (!kSanitized) {
    EXPECT_LE(result.max_rss_kb, c.max_rss_mb * 1024);
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".qz-"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInputTest, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
