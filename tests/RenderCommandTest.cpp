// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold render end to end, the tool run as a child process: frames of every layout and
// depth rendered as the host renders them (the minihost gives the reference), classic as smart,
// values converted as the host converts them, sequences with ramps on several jobs, chunks that
// make the whole sequence, frame numbers far out; fewer threads than asked under the system's
// limits; signals during a sequence or a frame, leaving whole files and no temporary one.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../cli/frames/SliderArgument.h"
#include "../cli/render/FrameWorld.h"
#include "../image/Image.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../effect/Values.h"
#include "CaseName.h"
#include "CliFixture.h"
#include "StoredImage.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;
using qz::io::Depth;

class RenderCommandTest : public CliTest {};

// What the host renders from `input` read at `depth` with these parameters, written as the tool
// writes it.
struct Params {
  qz::effect::Channel channel = qz::effect::Channel::kLuminance;
  bool invert = false;
  double threshold = 0.5, blend = 0;
  qz::minihost::RenderPath path = qz::minihost::RenderPath::kSmart;
};

void WriteReference(const std::string& input, const std::string& output, const Params& p,
                    Depth depth = Depth::kAuto, int frame = 0) {
  static const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
  qz::minihost::Host host(module.main_entry());
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  host.SetParam(qz::effect::kThresholdParam.id.number, qz::effect::ToFixed(p.threshold));
  host.SetParam(qz::effect::kChannelParam.id.number, static_cast<A_long>(p.channel));
  host.SetParam(qz::effect::kInvertParam.id.number, p.invert);
  host.SetParam(qz::effect::kBlendParam.id.number, qz::effect::ToFixed(p.blend));
  qz::io::Image in = qz::io::ReadImage(input, {.depth = depth});
  qz::io::Frame out(in.frame.type(), in.frame.width(), in.frame.height());
  ASSERT_EQ(RenderFrame(host, p.path, qz::minihost::FrameTime::OfFrame(frame), in.frame, out),
            PF_Err_NONE);
  qz::io::WriteImage(output, out, in, {.depth = depth});
}

// Hand-checked pixels: the 16-bit conversions with blend, a missing alpha that is opaque, and
// float values outside 0 to 1 kept as they are.
TEST_F(RenderCommandTest, ConvertsValuesAsTheHostDoes) {
  // Grey and alpha at 16 bits: grey 1000 is 500 in the host, below the threshold, so black;
  // blending half gives 250, which is 500 in the file. Alpha 40000 is 20000 in the host, left
  // unchanged by the effect, so written back as the file's own 40000.
  WriteStored<uint16_t>(Path("ga16.png"), 2, 1, 2, TypeDesc::UINT16, {1000, 40000, 65535, 65535});
  ASSERT_EQ(
      RunCli({"render", Path("ga16.png"), "-o", Path("ga16-out.png"), "--blend", "50%"}).status, 0);
  StoredImage ga16 = ReadStored(Path("ga16-out.png"));
  EXPECT_EQ(ga16.format, TypeDesc::UINT16);
  EXPECT_EQ(StoredValues<uint16_t>(ga16), (std::vector<uint16_t>{500, 40000, 65535, 65535}));

  // Grey is red, green and blue alike: its luminance at the threshold of 0.5 is white from 128.
  WriteStored<uint8_t>(Path("g8.png"), 2, 1, 1, TypeDesc::UINT8, {127, 128});
  ASSERT_EQ(RunCli({"render", Path("g8.png"), "-o", Path("g8-out.png")}).status, 0);
  EXPECT_EQ(StoredValues<uint8_t>(ReadStored(Path("g8-out.png"))), (std::vector<uint8_t>{0, 255}));

  // Float RGB: each channel against the threshold, which carries the factor 32769/32768, so 0.5
  // is below 0.5; a full blend gives the original back unclamped.
  const std::vector<float> rgb = {2.0f, -1.0f, 0.5f, 0.25f, 1e30f, -0.0f};
  WriteStored<float>(Path("rgb.exr"), 2, 1, 3, TypeDesc::FLOAT, rgb);
  ASSERT_EQ(
      RunCli({"render", Path("rgb.exr"), "-o", Path("rgb-out.exr"), "--channel", "rgb"}).status, 0);
  EXPECT_EQ(StoredValues<float>(ReadStored(Path("rgb-out.exr"))),
            (std::vector<float>{1, 0, 0, 0, 1, 0}));
  ASSERT_EQ(RunCli({"render", Path("rgb.exr"), "-o", Path("rgb-blend.exr"), "--blend", "1"}).status,
            0);
  EXPECT_EQ(StoredValues<float>(ReadStored(Path("rgb-blend.exr"))), rgb);
}

struct FileCase {
  const char* name;
  const char* file;
  int channels;
  TypeDesc::BASETYPE type;
  bool every_variant;  // every measure plain, inverted and blended, or two variants
};
constexpr FileCase kFiles[] = {
    {"RGBA8", "in.png", 4, TypeDesc::UINT8, true},
    {"RGBA16", "in.png", 4, TypeDesc::UINT16, true},
    {"RGBAFloat", "in.exr", 4, TypeDesc::FLOAT, true},
    {"Grey8", "in.png", 1, TypeDesc::UINT8, false},
    {"GreyAlpha16", "in.tif", 2, TypeDesc::UINT16, false},
    {"RGBHalf", "in.exr", 3, TypeDesc::HALF, false},
};

class RenderFileTest : public CliTest, public ::testing::WithParamInterface<FileCase> {
 protected:
  // An odd-sized input of random values in the case's layout.
  std::string WriteInput() {
    const FileCase& c = GetParam();
    const std::string path = Path(c.file);
    const size_t count = size_t(7) * 5 * c.channels;
    if (c.type == TypeDesc::UINT8)
      WriteStored(path, 7, 5, c.channels, c.type, RandomValues<uint8_t>(count, 1));
    else if (c.type == TypeDesc::UINT16)
      WriteStored(path, 7, 5, c.channels, c.type, RandomValues<uint16_t>(count, 2));
    else
      WriteStored(path, 7, 5, c.channels, c.type, RandomValues<float>(count, 3));
    return path;
  }
};

// Each measure, inverted, and blended, through the tool and through the host directly; the
// output keeps the input's channels and pixel type.
TEST_P(RenderFileTest, RendersAsTheHost) {
  const std::string input = WriteInput();
  const std::string extension = fs::path(input).extension().string();
  struct Variant {
    std::vector<std::string> flags;
    Params params;
  };
  std::vector<Variant> variants = {{{"--channel", "luminance"}, {qz::effect::Channel::kLuminance}},
                                   {{"--channel", "alpha", "--invert", "--blend", "0.4"},
                                    {qz::effect::Channel::kAlpha, true, 0.5, 0.4}}};
  if (GetParam().every_variant) {
    const std::pair<const char*, qz::effect::Channel> kChannels[] = {
        {"rgb", qz::effect::Channel::kRgb},
        {"saturation", qz::effect::Channel::kSaturation},
        {"luminance", qz::effect::Channel::kLuminance},
        {"alpha", qz::effect::Channel::kAlpha}};
    for (const auto& [name, mode] : kChannels) {
      variants.push_back({{"--channel", name, "--invert"}, {mode, true}});
      variants.push_back(
          {{"--channel", name, "--threshold", "0.25", "--blend", "30%"}, {mode, false, 0.25, 0.3}});
    }
    variants.push_back({{"--channel", "rgb"}, {qz::effect::Channel::kRgb}});
    variants.push_back({{"--channel", "saturation"}, {qz::effect::Channel::kSaturation}});
  }
  for (const Variant& v : variants) {
    std::string name;
    for (const std::string& flag : v.flags) name += " " + flag;
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"render", input, "-o", Path("out" + extension)};
    args.insert(args.end(), v.flags.begin(), v.flags.end());
    const ToolResult result = RunCli(args);
    ASSERT_EQ(result.status, 0) << result.err;
    WriteReference(input, Path("expected" + extension), v.params);
    const StoredImage out = ReadStored(Path("out" + extension));
    EXPECT_EQ(out.channels, GetParam().channels);
    EXPECT_EQ(out.format, GetParam().type);
    EXPECT_EQ(out, ReadStored(Path("expected" + extension)));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RenderFileTest, ::testing::ValuesIn(kFiles), CaseName());

TEST_F(RenderCommandTest, ClassicEqualsSmartAtEveryDepth) {
  WriteStored(Path("in.exr"), 7, 5, 4, TypeDesc::FLOAT, RandomValues<float>(140, 11));
  for (const char* depth : {"8", "16", "32"}) {
    SCOPED_TRACE(depth);
    for (const char* path : {"classic", "smart"})
      ASSERT_EQ(RunCli({"render", Path("in.exr"), "-o", Path(std::string(path) + ".exr"),
                        "--depth", depth, "--channel", "saturation", "--blend", "0.5", "--render",
                        path})
                    .status,
                0);
    EXPECT_EQ(ReadStored(Path("classic.exr")), ReadStored(Path("smart.exr")));
  }
}

// An explicit depth renders there and sets the output's integer type.
TEST_F(RenderCommandTest, ExplicitDepthSetsTheOutputType) {
  WriteStored(Path("in.png"), 7, 5, 4, TypeDesc::UINT8, RandomValues<uint8_t>(140, 4));
  const std::pair<const char*, TypeDesc::BASETYPE> kDepths[] = {
      {"16", TypeDesc::UINT16}, {"32", TypeDesc::FLOAT}};
  for (const auto& [depth, type] : kDepths) {
    ASSERT_EQ(RunCli({"render", Path("in.png"), "-o", Path("out.tif"), "--depth", depth}).status,
              0);
    WriteReference(Path("in.png"), Path("expected.tif"), {},
                   type == TypeDesc::UINT16 ? Depth::k16 : Depth::k32);
    const StoredImage out = ReadStored(Path("out.tif"));
    EXPECT_EQ(out.format, type) << depth;
    EXPECT_EQ(out, ReadStored(Path("expected.tif"))) << depth;
  }
}

// A sequence with ramps: each frame gets the values at its time, and four jobs at once give the
// same files as one.
TEST_F(RenderCommandTest, SequenceRampsAndJobs) {
  constexpr int kFirst = 3, kLast = 10;
  for (int f = kFirst; f <= kLast; ++f)
    WriteStored(Path("in." + std::string(f < 10 ? "000" : "00") + std::to_string(f) + ".png"), 9,
                4, 4, TypeDesc::UINT8, RandomValues<uint8_t>(144, unsigned(f)));
  for (const char* jobs : {"1", "4"}) {
    const ToolResult result =
        RunCli({"render", Path("in.####.png"), "-o", Path(std::string("out") + jobs + ".%04d.png"),
             "--frames", "3-10", "--threshold", "0.2:0.9", "--blend", "0:70%", "--jobs", jobs});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("8 of 8 frames"), std::string::npos) << result.err;
  }
  for (int f = kFirst; f <= kLast; ++f) {
    SCOPED_TRACE(f);
    const std::string number = (f < 10 ? "000" : "00") + std::to_string(f);
    const double at = double(f - kFirst) / (kLast - kFirst);
    // The host interpolates the keys' 16.16 values; the reference gets the same values.
    const auto Between = [at](double a, double b) {
      using qz::effect::ToFixed;
      return double(std::lround(ToFixed(a) + (ToFixed(b) - ToFixed(a)) * at)) / 65536;
    };
    WriteReference(Path("in." + number + ".png"), Path("expected.png"),
                   {qz::effect::Channel::kLuminance, false, Between(0.2, 0.9), Between(0, 0.7)},
                   Depth::kAuto, f);
    const StoredImage one = ReadStored(Path("out1." + number + ".png"));
    EXPECT_EQ(one, ReadStored(Path("expected.png")));
    EXPECT_EQ(one, ReadStored(Path("out4." + number + ".png")));
  }
  ExpectNoTemporaryFiles();
}

// Chunks of a sequence give the files of the whole render: ramps run across the whole range, and
// an automatic threshold over the sequence or a window is chosen from the whole sequence's
// frames, by a first pass or from the chunks' histogram parts. A chunk past the last frame
// renders nothing and succeeds.
TEST_F(RenderCommandTest, ChunksRenderTheWholeSequenceOnce) {
  for (int f = 1; f <= 7; ++f)
    WriteStored(Path("in.000" + std::to_string(f) + ".png"), 5, 3, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(60, unsigned(f)));
  const auto RenderTo = [&](const std::string& frames, const std::string& output,
                            std::vector<std::string> flags) {
    std::vector<std::string> args = {"render", Path("in.####.png"), "-o", Path(output), "--frames",
                                     frames};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunCli(args);
  };
  struct Variant {
    const char* name;
    std::vector<std::string> flags;
    bool histograms;  // each chunk's histogram part first, then --histograms
  };
  const Variant kVariants[] = {
      {"ramp", {"--threshold", "0.1:0.9", "--blend", "0:50%"}, false},
      {"sequence", {"--threshold", "auto"}, false},
      {"parts", {"--threshold", "auto:percentile:30", "--channel", "rgb"}, true},
      {"window", {"--threshold", "auto:triangle", "--auto-over", "window:3"}, false},
  };
  const char* kChunks[] = {"1/3", "2/3", "3/3"};
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string name = v.name;
    ASSERT_EQ(RenderTo("1-7", name + "-whole.####.png", v.flags).status, 0);
    std::vector<std::string> flags = v.flags;
    if (v.histograms) {
      flags.push_back("--histograms");
      for (const char* chunk : kChunks) {
        flags.push_back(Path(name + "-part" + chunk[0] + ".json"));
        std::vector<std::string> args = {"histogram", Path("in.####.png"), "--frames", "1-7",
                                         "--chunk",   chunk,               "-o",       flags.back()};
        args.insert(args.end(), v.flags.begin() + 2, v.flags.end());  // the flags but --threshold
        ASSERT_EQ(RunCli(args).status, 0) << chunk;
      }
    }
    for (const char* chunk : kChunks) {
      std::vector<std::string> chunked = flags;
      chunked.insert(chunked.end(), {"--chunk", chunk});
      const ToolResult result = RenderTo("1-7", name + "-chunks.####.png", chunked);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.err.find(chunk[0] == '1' ? "3 of 3 frames" : "2 of 2 frames"),
                std::string::npos)
          << chunk << ": " << result.err;
    }
    ExpectSameFrames(Path(name + "-chunks."), Path(name + "-whole."), 7);
  }

  const ToolResult empty = RenderTo("1-3", "empty.####.png", {"--chunk", "5/8"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("chunk 5/8 of frames 1-3 is empty: nothing to render"),
            std::string::npos)
      << empty.err;
  EXPECT_FALSE(fs::exists(Path("empty.0001.png")));

  // Parts measured at another depth than the frames render at would threshold on another scale.
  ASSERT_EQ(RunCli({"histogram", Path("in.####.png"), "--frames", "1-7", "--depth", "16", "-o",
                    Path("deep.json")})
                .status,
            0);
  const ToolResult deep = RenderTo("1-7", "deep.####.png",
                                   {"--threshold", "auto", "--histograms", Path("deep.json")});
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("frame 1: " + Path("in.0001.png") +
                          ": its depth (8) is not the depth its threshold was chosen at (16)"),
            std::string::npos)
      << deep.err;
}

struct LimitCase {
  const char* name;
  std::string limit;               // prlimit's option
  std::vector<std::string> flags;  // more threads than the limit lets start
  bool unprivileged;               // as nobody: root is not held to RLIMIT_NPROC
};
const LimitCase kLimits[] = {
    {"Processes", "--nproc=20", {"--jobs", "8", "--threads", "16"}, true},
    {"AddressSpace", "--as=" + std::to_string(2L << 30), {"--threads", "300"}, false},
};

class RenderLimitTest : public CliTest, public ::testing::WithParamInterface<LimitCase> {};

// Where the system starts fewer threads than asked (a limit on processes, or on the address
// space their stacks take), the tool renders with those it has, says so, and writes the frames
// of an unlimited run.
TEST_P(RenderLimitTest, FewerThreadsRenderTheSameFrames) {
  const LimitCase& c = GetParam();
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers reserve address space and run threads of their own";
  std::vector<std::string> command;
  if (c.unprivileged && geteuid() == 0) {
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::permissions(dir_, fs::perms(0777));
  }
  command.insert(command.end(), {"/usr/bin/prlimit", c.limit, "--", Tool()});
  // Through prlimit, as the run below: setpriv alone still holds root's saved uid, and with it
  // the right to run a program under a folder closed to others, until its first exec.
  if (c.unprivileged && geteuid() == 0) {
    std::vector<std::string> probe(command.begin() + 1, command.end());
    probe.push_back("--help");
    if (RunTool(command[0], probe).status != 0)
      GTEST_SKIP() << "nobody cannot run " << Tool() << ": a folder above it is closed to others";
  }
  for (int f = 1; f <= 8; ++f)
    WriteStored(Path("in.000" + std::to_string(f) + ".png"), 64, 48, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(64 * 48 * 4, unsigned(f)));
  const std::vector<std::string> render = {"render", Path("in.####.png"), "--frames", "1-8",
                                           "--channel", "rgb", "-o"};
  command.insert(command.end(), render.begin(), render.end());
  command.push_back(Path("limited.####.png"));
  command.insert(command.end(), c.flags.begin(), c.flags.end());
  const ToolResult limited = RunTool(command[0], {command.begin() + 1, command.end()});
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_NE(limited.err.find("the system started only"), std::string::npos) << limited.err;
  std::vector<std::string> free = render;
  free.push_back(Path("free.####.png"));
  ASSERT_EQ(RunCli(free).status, 0);
  ExpectSameFrames(Path("limited."), Path("free."), 8);
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Limits, RenderLimitTest, ::testing::ValuesIn(kLimits), CaseName());

struct SignalCase {
  const char* name;
  int signal;
};
constexpr SignalCase kInterrupts[] = {{"SIGINT", SIGINT},   {"SIGTERM", SIGTERM},
                                      {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
                                      {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}};

class RenderSignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

// Each of these signals during a sequence stops it with status 130; every frame written is whole
// and nothing temporary is left.
TEST_P(RenderSignalTest, FinishesTheFramesInFlight) {
  WriteStored(Path("in.png"), 256, 256, 4, TypeDesc::UINT8, RandomValues<uint8_t>(262144, 5));
  ToolProcess tool(Tool(), {"render", Path("in.png"), "-o", Path("out.####.png"), "--frames",
                            "1-5000", "--jobs", "2", "--threads", "1"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(Path("out.0001.png")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tool.Signal(GetParam().signal);
  const ToolResult result = tool.Wait();
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("the frames in flight finished"), std::string::npos) << result.err;
  ExpectNoTemporaryFiles();
  int written = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename() == "in.png") continue;
    EXPECT_EQ(ReadStored(entry.path().string()).bytes.size(), size_t(256) * 256 * 4);
    ++written;
  }
  EXPECT_LT(written, 5000);
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignalTest, ::testing::ValuesIn(kInterrupts), CaseName());

class RenderBigFrameTest : public CliTest {
 protected:
  // Renders one big frame and interrupts it `interrupts` times, a moment apart, once its output
  // is being written; returns how the run ended and how long it took after the last interrupt.
  std::pair<ToolResult, std::chrono::steady_clock::duration> InterruptBigFrame(int interrupts) {
    WriteStored(Path("in.png"), kSize, kSize, 1, TypeDesc::UINT8,
                std::vector<uint8_t>(size_t(kSize) * kSize, 200));
    ToolProcess tool(Tool(), {"render", Path("in.png"), "-o", Path("out.exr"), "--depth", "32"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasTemporaryFile() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < interrupts; ++i) {
      // Signals of one kind sent at once arrive as one.
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      tool.Signal(SIGINT);
    }
    const auto signalled = std::chrono::steady_clock::now();
    ToolResult result = tool.Wait();
    return {std::move(result), std::chrono::steady_clock::now() - signalled};
  }

  static constexpr int kSize = 6000;  // seconds to write as float
};

// An interrupt lets the frame in flight finish; with no frame left unrendered, the run succeeds.
TEST_F(RenderBigFrameTest, InterruptOfTheLastFrameSucceeds) {
  const ToolResult result = InterruptBigFrame(1).first;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("finishing the frames in flight"), std::string::npos) << result.err;
  EXPECT_EQ(ReadStored(Path("out.exr")).bytes.size(), size_t(kSize) * kSize * 4);
  ExpectNoTemporaryFiles();
}

// A second interrupt abandons the frame in flight within a second or two, leaving no file.
TEST_F(RenderBigFrameTest, SecondInterruptAbandonsTheFrameInFlight) {
  const auto [result, took] = InterruptBigFrame(2);
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("abandoning the frames in flight"), std::string::npos) << result.err;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(Path("out.exr")));
  ExpectNoTemporaryFiles();
}

// Frame numbers anywhere in 64 bits: the host's times count from the run's first frame, so a
// ramp far out renders exactly as the same ramp from frame 1, and the largest frames end.
TEST_F(RenderCommandTest, FramesFarOutRenderAsFromFrameOne) {
  WriteStored(Path("in.png"), 9, 4, 4, TypeDesc::UINT8, RandomValues<uint8_t>(144, 12));
  const auto Render = [&](const std::string& output, const std::string& frames) {
    const ToolResult result = RunCli({"render", Path("in.png"), "-o", Path(output), "--frames",
                                      frames, "--threshold", "0.1:0.9", "--blend", "0:1"});
    EXPECT_EQ(result.status, 0) << frames << ": " << result.err;
  };
  Render("near.####.png", "1-8");
  Render("far.####.png", "4294967296-4294967303");
  EXPECT_NE(ReadStored(Path("near.0001.png")), ReadStored(Path("near.0008.png")));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ReadStored(Path("near.000" + std::to_string(1 + i) + ".png")),
              ReadStored(Path("far." + std::to_string(4294967296 + i) + ".png")))
        << i;
  Render("last.####.png", "2147483647");
  Render("last.####.png", "9223372036854775806-9223372036854775807");
  for (const char* frame : {"2147483647", "9223372036854775806", "9223372036854775807"})
    EXPECT_TRUE(fs::exists(Path("last." + std::string(frame) + ".png"))) << frame;
}

}  // namespace
