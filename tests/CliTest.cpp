// qz-threshold end to end: images written by the test, rendered by the tool as a child process,
// compared with the same frames rendered through the minihost; and every bad input refused with
// a message and an exit status, leaving existing files as they were (in process, a few through
// the tool's process).
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../cli/commands/HistogramCommand.h"
#include "../cli/main/CommandLine.h"
#include "../cli/auto/HistogramPart.h"
#include "../cli/io/Image.h"
#include "../cli/frames/SliderArgument.h"
#include "../cli/farm/SlurmScript.h"
#include "../support/ToolError.h"
#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../params/ChannelMode.h"
#include "../params/ParamIndex.h"
#include "CaseName.h"
#include "CliFixture.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;
using qz::io::Depth;

// What the host renders from `input` read at `depth` with these parameters, written as the tool
// writes it.
struct Params {
  qz::params::ChannelMode channel = qz::params::CHANNEL_LUMINANCE;
  bool invert = false;
  double threshold = 0.5, blend = 0;
  qz::minihost::RenderPath path = qz::minihost::RenderPath::kSmart;
};

void WriteReference(const std::string& input, const std::string& output, const Params& p,
                    Depth depth = Depth::kAuto, int frame = 0) {
  static const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
  qz::minihost::Host host(module.main_entry());
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  host.SetParam(qz::params::PARAM_THRESHOLD, ToFixed(p.threshold));
  host.SetParam(qz::params::PARAM_CHANNEL, p.channel);
  host.SetParam(qz::params::PARAM_INVERT, p.invert);
  host.SetParam(qz::params::PARAM_BLEND, ToFixed(p.blend));
  qz::io::Image in = qz::io::ReadImage(input, {.depth = depth});
  qz::minihost::World out(in.world.format(), in.world.width(), in.world.height());
  ASSERT_EQ(host.RenderFrame(p.path, qz::minihost::FrameTime::OfFrame(frame), in.world, out),
            PF_Err_NONE);
  qz::io::WriteImage(output, out, in, {.depth = depth});
}

// Hand-checked pixels: the 16-bit conversions with blend, a missing alpha that is opaque, and
// float values outside 0 to 1 kept as they are.
TEST_F(CliTest, ConvertsValuesAsTheHostDoes) {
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

class CliFileTest : public CliTest, public ::testing::WithParamInterface<FileCase> {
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
TEST_P(CliFileTest, RendersAsTheHost) {
  const std::string input = WriteInput();
  const std::string extension = fs::path(input).extension().string();
  struct Variant {
    std::vector<std::string> flags;
    Params params;
  };
  std::vector<Variant> variants = {{{"--channel", "luminance"}, {qz::params::CHANNEL_LUMINANCE}},
                                   {{"--channel", "alpha", "--invert", "--blend", "0.4"},
                                    {qz::params::CHANNEL_ALPHA, true, 0.5, 0.4}}};
  if (GetParam().every_variant) {
    const std::pair<const char*, qz::params::ChannelMode> kChannels[] = {
        {"rgb", qz::params::CHANNEL_RGB},
        {"saturation", qz::params::CHANNEL_SATURATION},
        {"luminance", qz::params::CHANNEL_LUMINANCE},
        {"alpha", qz::params::CHANNEL_ALPHA}};
    for (const auto& [name, mode] : kChannels) {
      variants.push_back({{"--channel", name, "--invert"}, {mode, true}});
      variants.push_back(
          {{"--channel", name, "--threshold", "0.25", "--blend", "30%"}, {mode, false, 0.25, 0.3}});
    }
    variants.push_back({{"--channel", "rgb"}, {qz::params::CHANNEL_RGB}});
    variants.push_back({{"--channel", "saturation"}, {qz::params::CHANNEL_SATURATION}});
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

INSTANTIATE_TEST_SUITE_P(Files, CliFileTest, ::testing::ValuesIn(kFiles), CaseName());

TEST_F(CliTest, ClassicEqualsSmartAtEveryDepth) {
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
TEST_F(CliTest, ExplicitDepthSetsTheOutputType) {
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
TEST_F(CliTest, SequenceRampsAndJobs) {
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
      return double(std::lround(ToFixed(a) + (ToFixed(b) - ToFixed(a)) * at)) / 65536;
    };
    WriteReference(Path("in." + number + ".png"), Path("expected.png"),
                   {qz::params::CHANNEL_LUMINANCE, false, Between(0.2, 0.9), Between(0, 0.7)},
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
TEST_F(CliTest, ChunksRenderTheWholeSequenceOnce) {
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
    for (int f = 1; f <= 7; ++f)
      EXPECT_EQ(FileBytes(Path(name + "-chunks.000" + std::to_string(f) + ".png")),
                FileBytes(Path(name + "-whole.000" + std::to_string(f) + ".png")))
          << f;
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

// The Slurm script, run as Slurm runs each task of its two arrays, measures and then renders that
// task's chunk with every path and flag exactly as given, as one render would: a name that means
// something to the shell runs nothing.
TEST_F(CliTest, SlurmScriptTasksRenderTheirChunksWithValuesAsGiven) {
  const std::string folder = Path("it's $(touch pwned) `touch pwned` \"x\" {work}");
  fs::create_directory(folder);
  for (int f = 1; f <= 5; ++f)
    WriteStored(folder + "/in.000" + std::to_string(f) + ".png", 5, 3, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(60, unsigned(f)));
  const std::vector<std::string> flags = {"--frames", "1-5", "--threshold", "auto", "--invert",
                                           "--blend", "0:40%"};
  // Run in the test's folder, which the tasks then run in too.
  std::vector<std::string> args = {"-C", dir_.string(), Tool(), "farm", "slurm",
                                   folder + "/in.####.png", "-o", folder + "/farm.####.png",
                                   "--tasks", "2", "--work", "work; touch pwned"};
  args.insert(args.end(), flags.begin(), flags.end());
  const ToolResult script = RunTool("/usr/bin/env", args);
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_NE(script.out.find("#SBATCH --array=1-2\n"), std::string::npos) << script.out;
  std::ofstream(Path("farm.sh")) << script.out;

  // The histogram stage first, as the render stage depends on it.
  for (const char* stage : {"histogram", "render"}) {
    for (const char* task : {"1", "2"}) {
      const ToolResult result = RunTool("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=" + std::string(task),
                                                         "bash", Path("farm.sh"), stage});
      ASSERT_EQ(result.status, 0) << stage << " " << task << ": " << result.err;
      EXPECT_EQ(FileBytes(Path("work; touch pwned/status/") + stage + "-" + task),
                std::vector<uint8_t>({'0', '\n'}));
    }
  }
  std::vector<std::string> local = {"render", folder + "/in.####.png", "-o",
                                    folder + "/local.####.png"};
  local.insert(local.end(), flags.begin(), flags.end());
  ASSERT_EQ(RunCli(local).status, 0);
  for (int f = 1; f <= 5; ++f) {
    const std::string number = "000" + std::to_string(f);
    EXPECT_EQ(FileBytes(folder + "/farm." + number + ".png"),
              FileBytes(folder + "/local." + number + ".png"))
        << f;
  }
  EXPECT_FALSE(fs::exists(Path("pwned")));

  // Submitted by hand through sbatch, the script refuses to run as a task with no stage.
  const ToolResult no_stage =
      RunTool("/usr/bin/env", {"SLURM_ARRAY_TASK_ID=1", "bash", Path("farm.sh")});
  EXPECT_EQ(no_stage.status, 2);
  EXPECT_NE(no_stage.err.find("submit this script with bash"), std::string::npos) << no_stage.err;
}

// A farm of many tasks submitted to a stand-in for Slurm (an sbatch that runs every task of the
// array, under the smallest limit the kernel sets on a command's arguments, 128 KiB, and a squeue
// that knows no job): every render task gets the histogram parts as one folder, so its command
// stays short however many tasks there are, and the frames are those of one local render. The
// work folder's path is made long so that 60 tasks' parts, named one by one, would pass the limit.
TEST_F(CliTest, SlurmFarmOfManyTasksHandsThePartsOverAsAFolder) {
  for (int f = 1; f <= 5; ++f)
    WriteStored(Path("in.000" + std::to_string(f) + ".png"), 5, 3, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(60, unsigned(f)));
  fs::create_directory(Path("bin"));
  std::ofstream(Path("bin/sbatch")) << R"(#!/bin/bash
script=${@: -2:1} stage=${@: -1}
job=$([ "$stage" = histogram ] && echo 101 || echo 102)
tasks=$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$script")
ulimit -s 256
for ((task = 1; task <= tasks; task++)); do
  SLURM_ARRAY_TASK_ID=$task bash "$script" "$stage" >"logs/qz-$stage-$job-$task.log" 2>&1 || true
done
echo "$job"
)";
  std::ofstream(Path("bin/squeue")) << "#!/bin/sh\n";
  for (const char* program : {"bin/sbatch", "bin/squeue"})
    fs::permissions(Path(program), fs::perms(0755));
  std::string work = Path("work");
  for (int i = 0; i < 10; ++i) work += "/" + std::string(250, 'w');
  const std::vector<std::string> flags = {"--frames", "1-5", "--threshold", "auto:triangle"};
  std::vector<std::string> args = {"PATH=" + Path("bin") + ":" + std::getenv("PATH"), Tool(),
                                   "farm", "slurm", Path("in.####.png"), "-o",
                                   Path("farm.####.png"), "--tasks", "60", "--work", work,
                                   "--submit", "--timeout", "120"};
  args.insert(args.end(), flags.begin(), flags.end());
  const ToolResult farm = RunTool("/usr/bin/env", args);
  ASSERT_EQ(farm.status, 0) << farm.err;
  EXPECT_NE(farm.err.find("frames 1-5 rendered by 60 Slurm tasks"), std::string::npos) << farm.err;
  std::vector<std::string> local = {"render", Path("in.####.png"), "-o", Path("local.####.png")};
  local.insert(local.end(), flags.begin(), flags.end());
  ASSERT_EQ(RunCli(local).status, 0);
  for (int f = 1; f <= 5; ++f) {
    const std::string number = "000" + std::to_string(f);
    EXPECT_EQ(FileBytes(Path("farm." + number + ".png")),
              FileBytes(Path("local." + number + ".png")))
        << f;
  }
  // And the script itself does not grow with the tasks: 60000 add only the count's digits.
  SlurmFarm many;
  many.tool = Tool();
  many.work = work;
  many.frames = {1, 5};
  many.render = {"render", "in.####.png"};
  many.histogram = {"histogram", "in.####.png"};
  many.tasks = 60;
  const size_t sixty = SlurmScript(many).size();
  many.tasks = 60000;
  EXPECT_LT(SlurmScript(many).size() - sixty, 16u);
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

class CliLimitTest : public CliTest, public ::testing::WithParamInterface<LimitCase> {};

// Where the system starts fewer threads than asked (a limit on processes, or on the address
// space their stacks take), the tool renders with those it has, says so, and writes the frames
// of an unlimited run.
TEST_P(CliLimitTest, FewerThreadsRenderTheSameFrames) {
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
  for (int f = 1; f <= 8; ++f) {
    const std::string number = "000" + std::to_string(f);
    EXPECT_EQ(FileBytes(Path("limited." + number + ".png")),
              FileBytes(Path("free." + number + ".png")))
        << f;
  }
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Limits, CliLimitTest, ::testing::ValuesIn(kLimits), CaseName());

struct SignalCase {
  const char* name;
  int signal;
};
constexpr SignalCase kInterrupts[] = {{"SIGINT", SIGINT},   {"SIGTERM", SIGTERM},
                                      {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
                                      {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}};

class CliInterruptTest : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

// Each of these signals during a sequence stops it with status 130; every frame written is whole
// and nothing temporary is left.
TEST_P(CliInterruptTest, FinishesTheFramesInFlight) {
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

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest, ::testing::ValuesIn(kInterrupts), CaseName());

class CliBigFrameTest : public CliTest {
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
TEST_F(CliBigFrameTest, InterruptOfTheLastFrameSucceeds) {
  const ToolResult result = InterruptBigFrame(1).first;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("finishing the frames in flight"), std::string::npos) << result.err;
  EXPECT_EQ(ReadStored(Path("out.exr")).bytes.size(), size_t(kSize) * kSize * 4);
  ExpectNoTemporaryFiles();
}

// A second interrupt abandons the frame in flight within a second or two, leaving no file.
TEST_F(CliBigFrameTest, SecondInterruptAbandonsTheFrameInFlight) {
  const auto [result, took] = InterruptBigFrame(2);
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("abandoning the frames in flight"), std::string::npos) << result.err;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(Path("out.exr")));
  ExpectNoTemporaryFiles();
}

// Frame numbers anywhere in 64 bits: the host's times count from the run's first frame, so a
// ramp far out renders exactly as the same ramp from frame 1, and the largest frames end.
TEST_F(CliTest, FramesFarOutRenderAsFromFrameOne) {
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

// --plugin is always a path, for every command: a bare name is the file of that name in the
// current folder, and what is not a regular file is refused at once, naming it.
TEST_F(CliTest, PluginIsAlwaysAPathToARegularFile) {
  const std::string module = qz::minihost::ModuleFileName("QZThreshold");
  for (const char* file : {"QZThreshold.pipl", module.c_str()})
    fs::copy_file(qz::support::ExecutableDirectory() + file, Path(file));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Runs the tool in the test's folder.
  const auto RunHere = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir_.string(), Tool()});
    return RunTool("/usr/bin/env", args);
  };
  const std::pair<std::string, const char*> kRefused[] = {
      {"libz.so.1", "libz.so.1: no such file"},
      {Path("fifo"), "fifo: is a FIFO, not a module file"},
      {dir_.string(), ": is a folder, not a module file"},
      {"/dev/zero", "/dev/zero: is a device, not a module file"}};
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"info"}, {"validate", "--only", "registration"}}) {
    SCOPED_TRACE(command.front());
    const auto With = [&](const std::string& plugin) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--plugin", plugin});
      return args;
    };
    const ToolResult loaded = RunHere(With(module));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    for (const auto& [plugin, message] : kRefused) {
      const ToolResult refused = RunHere(With(plugin));
      EXPECT_EQ(refused.status, 1) << plugin;
      EXPECT_NE((refused.err + refused.out).find(message), std::string::npos)
          << refused.err << refused.out;
    }
  }
}

TEST_F(CliTest, InfoShowsWhatTheModuleTellsTheHost) {
  const ToolResult result = RunCli({"info"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* expected :
       {"name          \"QZ Threshold\"", "PiPL (13 properties)", "8664          \"MainEntry\"",
        "1. \"Threshold\" (id 1): slider, default 0.5", "checkbox \"Invert\"",
        "\"Luminance|RGB|Saturation|Alpha\"", "All rights reserved.\n\nThreshold color values"})
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

// The threshold an automatic run printed, as the tool's own slider value ("slider 0.587891").
std::string PrintedSlider(const ToolResult& result) {
  const size_t at = result.out.find("slider ");
  if (at == std::string::npos) return "";
  return result.out.substr(at + 7, result.out.find(' ', at + 7) - at - 7);
}

// An automatic threshold is printed, and rendering with the printed value gives the same frame,
// at every depth; --invert and --blend leave it as it is; a float frame's NaN are left out of the
// histogram and counted in the report.
TEST_F(CliTest, AutoThresholdPrintsAValueThatRendersTheSame) {
  std::vector<float> hdr = RandomValues<float>(140, 21);
  for (size_t i : {0, 1, 2, 4, 5, 6}) hdr[i] = std::numeric_limits<float>::quiet_NaN();  // RGB
  WriteStored(Path("in.exr"), 7, 5, 4, TypeDesc::FLOAT, hdr);
  WriteStored(Path("in.png"), 7, 5, 4, TypeDesc::UINT8, RandomValues<uint8_t>(140, 22));
  WriteStored(Path("in.tif"), 7, 5, 4, TypeDesc::UINT16, RandomValues<uint16_t>(140, 23));
  for (const char* input : {"in.png", "in.tif", "in.exr"})
    for (const char* method : {"auto", "auto:triangle", "auto:percentile:30"}) {
      SCOPED_TRACE(std::string(input) + " " + method);
      const std::string out = Path(std::string("auto-") + input);
      const ToolResult result = RunCli({"render", Path(input), "-o", out, "--threshold", method,
                                        "--channel", "saturation", "--report", Path("r.json")});
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out.find("qz-threshold: threshold "), std::string::npos) << result.out;
      const std::string slider = PrintedSlider(result);
      const std::string again = Path(std::string("again-") + input);
      ASSERT_EQ(RunCli({"render", Path(input), "-o", again, "--threshold", slider, "--channel",
                        "saturation"})
                    .status,
                0)
          << slider;
      EXPECT_EQ(ReadStored(out), ReadStored(again));
      // Inverting and blending change the output, never the threshold found.
      const ToolResult mixed =
          RunCli({"render", Path(input), "-o", again, "--threshold", method, "--channel",
                  "saturation", "--invert", "--blend", "30%"});
      ASSERT_EQ(mixed.status, 0) << mixed.err;
      EXPECT_EQ(PrintedSlider(mixed), slider);
      const nlohmann::json report = nlohmann::json::parse(std::ifstream(Path("r.json")));
      const nlohmann::json& frame = report["frames"].at(0);
      EXPECT_EQ(frame["file"], Path(input));
      EXPECT_EQ(ToFixed(std::stod(slider)), frame["slider_16_16"]);
      EXPECT_EQ(frame["percent"], frame["slider"].get<double>() * 100);
      if (std::string(input) == "in.exr") {
        EXPECT_GE(frame["non_finite"], 2) << frame;
      }
    }
  ExpectNoTemporaryFiles();
}

// A sequence whose brightness steps once (frame 6) and otherwise flickers by -d, 0, +d: per
// frame the threshold flickers; over the sequence it is one; a window of 3 holds each shot's
// unflickered value and changes at the cut. Four jobs give what one gives.
TEST_F(CliTest, AutoThresholdOverFramesWindowsAndTheSequence) {
  const int kOffsets[12] = {6, -6, 0, 6, -6, 0, 0, 6, -6, 0, 6, -6};
  for (int f = 0; f < 12; ++f) {
    const int base = f < 6 ? 40 : 110;
    std::vector<uint8_t> grey(64 * 16);
    for (size_t i = 0; i < grey.size(); ++i)
      grey[i] = static_cast<uint8_t>(base + kOffsets[f] + (i % 3 == 0 ? 90 : 0) + i % 7);
    WriteStored(Path("in." + std::to_string(100 + f) + ".png"), 64, 16, 1, TypeDesc::UINT8, grey);
  }
  std::map<std::string, std::vector<int>> levels;
  for (const char* over : {"frame", "window:3", "sequence"})
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(over) + " jobs " + jobs);
      const std::string report = Path(std::string("r-") + over + jobs + ".json");
      const std::string out = Path(std::string("out-") + over + jobs + ".###.png");
      const ToolResult result =
          RunCli({"render", Path("in.###.png"), "-o", out, "--frames", "100-111", "--threshold",
                  "auto", "--auto-over", over, "--jobs", jobs, "--report", report});
      ASSERT_EQ(result.status, 0) << result.err;
      const nlohmann::json frames = nlohmann::json::parse(std::ifstream(report))["frames"];
      std::vector<int> found;
      for (const auto& frame : frames) found.push_back(frame["level"]);
      ASSERT_EQ(found.size(), 12u);
      if (levels.count(over)) {
        EXPECT_EQ(found, levels[over]);
      }
      levels[over] = found;
      // A range is printed when the frames' values differ.
      EXPECT_EQ(result.out.find("..") != std::string::npos, std::string(over) != "sequence")
          << result.out;
    }
  for (const std::string over : {"frame", "window:3", "sequence"})
    for (int f = 0; f < 12; ++f) {
      const std::string number = std::to_string(100 + f);
      EXPECT_EQ(ReadStored(Path("out-" + over + "1." + number + ".png")),
                ReadStored(Path("out-" + over + "4." + number + ".png")))
          << over << " " << number;
    }
  const std::vector<int>& frame = levels["frame"];
  EXPECT_NE(frame[0], frame[1]);  // the flicker shows per frame
  EXPECT_EQ(std::set<int>(levels["sequence"].begin(), levels["sequence"].end()).size(), 1u);
  const std::vector<int>& window = levels["window:3"];
  for (int f = 1; f < 6; ++f) EXPECT_EQ(window[f], frame[2]) << f;  // shot one, unflickered
  for (int f = 6; f < 11; ++f) EXPECT_EQ(window[f], frame[6]) << f;  // shot two, at once
  EXPECT_GT(frame[6], frame[5]);
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "@" starts a path in the test's folder
  const char* message;
  int status;
};

const BadInput kBadInputs[] = {
    {"MissingInput", {"@absent.png", "-o", "@existing.png"}, "absent.png: no such file", 1},
    {"UnreadableInput", {"@garbage.png", "-o", "@existing.png"}, "garbage.png: cannot read", 1},
    {"FolderAsInput", {"@folder", "-o", "@existing.png"}, "folder: not a file", 1},
    {"FiveChannels", {"@five.exr", "-o", "@existing.png"}, "five.exr: has 5 channels", 1},
    {"PatternWithoutFrames", {"@in.####.png", "-o", "@out.####.png"},
     "in.####.png: holds a frame pattern; give --frames", 2},
    {"FramesWithoutPattern", {"@in.png", "-o", "@existing.png", "--frames", "1-3"},
     "holds no frame pattern", 2},
    {"MissingFrame", {"@seq.####.png", "-o", "@out.####.png", "--frames", "1-3"},
     "frame 2: ", 1},
    {"MalformedFrames", {"@in.png", "-o", "@out.####.png", "--frames", "5-2"},
     "--frames: '5-2' is not a frame range", 2},
    {"ChunkWithoutFrames", {"@in.png", "-o", "@existing.png", "--chunk", "1/2"},
     "--chunk: needs the --frames", 2},
    {"ChunkPastItsCount", {"@in.png", "-o", "@out.####.png", "--frames", "1-3", "--chunk", "3/2"},
     "--chunk: '3/2' is not a chunk", 2},
    {"ChunkFromZero", {"@in.png", "-o", "@out.####.png", "--frames", "1-3", "--chunk", "0/2"},
     "--chunk: '0/2' is not a chunk", 2},
    {"FarmWithoutTasks",
     {"farm", "slurm", "@in.####.png", "-o", "@out.####.png", "--frames", "1-3"},
     "--tasks is required", 2},
    {"FarmWithoutFrames", {"farm", "slurm", "@in.####.png", "-o", "@out.####.png", "--tasks", "2"},
     "--frames is required", 2},
    {"FarmSetsTheChunks",
     {"farm", "slurm", "@in.####.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2",
      "--chunk", "1/2"},
     "--chunk", 2},
    {"FarmBadThreshold",
     {"farm", "slurm", "@in.####.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2",
      "--threshold", "2"},
     "--threshold: '2' is out of range", 2},
    {"HistogramsWithoutAuto",
     {"@in.png", "-o", "@out.####.png", "--frames", "1-3", "--histograms", "@part.json"},
     "--histograms: they give the threshold over a sequence", 2},
    {"HistogramsPerFrame",
     {"@in.png", "-o", "@out.####.png", "--frames", "1-3", "--threshold", "auto", "--auto-over",
      "frame", "--histograms", "@part.json"},
     "--histograms: they give the threshold over a sequence", 2},
    {"FarmReport",
     {"farm", "slurm", "@in.####.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2",
      "--threshold", "auto", "--report", "@report.json"},
     "--report: every task would write it", 2},
    {"TwoPlaceholders", {"@in.png", "-o", "@out.##.%04d.png", "--frames", "1-2"},
     "more than one frame placeholder", 2},
    {"ThresholdOutOfRange", {"@in.png", "-o", "@existing.png", "--threshold", "1.5"},
     "--threshold: '1.5' is out of range", 2},
    {"ThresholdAsPercent", {"@in.png", "-o", "@existing.png", "--threshold", "50%"},
     "--threshold: '50%' is not a number", 2},
    {"MalformedBlend", {"@in.png", "-o", "@existing.png", "--blend", "0.5x"},
     "--blend: '0.5x' is not a number", 2},
    {"BlendOutOfRange", {"@in.png", "-o", "@existing.png", "--blend", "0:150%"},
     "--blend: '150%' is out of range", 2},
    {"RampWithoutFrames", {"@in.png", "-o", "@existing.png", "--threshold", "0:1"},
     "--threshold: a ramp A:B needs --frames", 2},
    {"UnknownChannel", {"@in.png", "-o", "@existing.png", "--channel", "magenta"},
     "--channel: magenta not in {luminance,rgb,saturation,alpha}", 2},
    {"UnknownDepth", {"@in.png", "-o", "@existing.png", "--depth", "12"}, "--depth: 12 not in", 2},
    {"ZeroJobs", {"@in.png", "-o", "@existing.png", "--jobs", "0"}, "--jobs", 2},
    {"MissingOutputFolder", {"@in.png", "-o", "@absent/out.png"}, "the folder", 1},
    {"UnknownOutputFormat", {"@in.png", "-o", "@existing.qzx"}, "cannot write this kind of file",
     1},
    {"SameFile", {"@existing.png", "-o", "@existing.png"}, "is both the input and the output", 2},
    {"NotAModule", {"@in.png", "-o", "@existing.png", "--plugin", "@garbage.png"},
     "garbage.png: not a loadable module", 1},
    {"NoEntryPoint", {"@in.png", "-o", "@existing.png", "--plugin", "#NotAnEffect"},
     "not an effect plug-in: it exports no MainEntry", 1},
    {"UnknownAutoMethod", {"@in.png", "-o", "@existing.png", "--threshold", "auto:nosuch"},
     "--threshold: 'auto:nosuch' is no automatic method", 2},
    {"PercentileOutOfRange",
     {"@in.png", "-o", "@existing.png", "--threshold", "auto:percentile:101"},
     "--threshold: 'auto:percentile:101': the percentile P must be from 0 to 100", 2},
    {"EmptyWindow", {"@in.png", "-o", "@existing.png", "--threshold", "auto", "--auto-over",
                     "window:0"},
     "--auto-over: 'window:0': the window N must be a whole number of 1 or more", 2},
    {"UnknownAutoOver", {"@in.png", "-o", "@existing.png", "--threshold", "auto", "--auto-over",
                         "shot"},
     "--auto-over: 'shot' is not frame, sequence or window:N", 2},
    {"AutoOverWithoutAuto", {"@in.png", "-o", "@existing.png", "--auto-over", "frame"},
     "--auto-over: needs an automatic --threshold", 2},
    {"ReportWithoutAuto", {"@in.png", "-o", "@existing.png", "--report", "@r.json"},
     "--report: needs an automatic --threshold", 2},
    {"ReportFolderMissing",
     {"@in.png", "-o", "@out.0001.png", "--threshold", "auto", "--report", "@absent/r.json"},
     "absent/r.json", 1},
    {"AutoMissingFrame", {"@seq.####.png", "-o", "@out.####.png", "--frames", "1-3",
                          "--threshold", "auto:triangle"},
     "frame 2: ", 1},
    // No file written may be one read or another written, whatever writes it.
    {"ReportIsTheInput",
     {"@existing.png", "-o", "@out.png", "--threshold", "auto", "--report", "@existing.png"},
     "existing.png: is both the input and the --report file", 2},
    {"ReportIsTheOutput",
     {"@in.png", "-o", "@existing.png", "--threshold", "auto", "--report", "@existing.png"},
     "existing.png: is both the output and the --report file", 2},
    {"OutputIsThePlugin", {"@in.png", "-o", "@existing.png", "--plugin", "@existing.png"},
     "existing.png: is both the --plugin module and the output", 2},
    {"ReportIsThePluginsPipl",
     {"@in.png", "-o", "@existing.png", "--threshold", "auto", "--report", "@garbage.pipl",
      "--plugin", "@garbage.png"},
     "garbage.pipl: is both the --plugin module's PiPL and the --report file", 2},
    {"FrameOntoItsOwnInput", {"@seq.####.png", "-o", "@seq.000#.png", "--frames", "1"},
     "seq.0001.png: is both frame 1's input and frame 1's output", 2},
    {"HistogramOntoItsInput", {"histogram", "@existing.png", "-o", "@existing.png"},
     "existing.png: is both the input and the histogram part", 2},
    {"HistogramsPartIsTheOutput",
     {"@seq.####.png", "-o", "@out.####.png", "--frames", "1", "--threshold", "auto",
      "--histograms", "@out.0001.png"},
     "out.0001.png: is both a --histograms part and frame 1's output", 2},
    // farm slurm refuses what render refuses, before writing a script.
    {"FarmTwoPlaceholders",
     {"farm", "slurm", "@in.##b##.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2"},
     "more than one frame placeholder", 2},
    {"FarmTwoPercentPlaceholders",
     {"farm", "slurm", "@in.png", "-o", "@o.%04d.%d.png", "--frames", "1-3", "--tasks", "2"},
     "more than one frame placeholder", 2},
    {"FarmOutputWithoutPattern",
     {"farm", "slurm", "@in.png", "-o", "@existing.png", "--frames", "1-3", "--tasks", "2"},
     "holds no frame pattern", 2},
    {"FarmMissingFrame",
     {"farm", "slurm", "@seq.####.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2"},
     "frame 2: ", 1},
    {"FarmOutputOntoItsInput",
     {"farm", "slurm", "@seq.####.png", "-o", "@seq.####.png", "--frames", "1", "--tasks", "2"},
     "seq.0001.png: is both frame 1's input and frame 1's output", 2},
    {"FarmNotAModule",
     {"farm", "slurm", "@in.png", "-o", "@out.####.png", "--frames", "1-3", "--tasks", "2",
      "--plugin", "@garbage.png"},
     "garbage.png: not a loadable module", 1},
};

class CliBadInputTest : public CliTest, public ::testing::WithParamInterface<BadInput> {
 protected:
  // The files the cases name, and the arguments of `bad` with its paths in the test's folder.
  std::vector<std::string> Prepare(const BadInput& bad) {
    WriteStored(Path("in.png"), 3, 2, 4, TypeDesc::UINT8, RandomValues<uint8_t>(24, 6));
    WriteStored(Path("existing.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 7));
    WriteStored(Path("seq.0001.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 8));
    WriteStored(Path("seq.0003.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 9));
    WriteStored(Path("five.exr"), 3, 2, 5, TypeDesc::FLOAT, RandomValues<float>(30, 10));
    std::ofstream(Path("garbage.png")) << "not an image";
    fs::create_directory(Path("folder"));
    existing_ = FileBytes(Path("existing.png"));
    // Cases of another command start with its name.
    std::vector<std::string> args;
    if (bad.args.front() != "farm" && bad.args.front() != "histogram") args.push_back("render");
    for (const std::string& arg : bad.args)
      args.push_back(arg[0] == '@'   ? Path(arg.substr(1))
                     : arg[0] == '#' ? qz::support::ExecutableDirectory() +
                                           qz::minihost::ModuleFileName(arg.substr(1))
                                     : arg);
    return args;
  }

  void ExpectRefused(const BadInput& bad, int status, const std::string& err) {
    EXPECT_EQ(status, bad.status) << err;
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    EXPECT_EQ(FileBytes(Path("existing.png")), existing_);
    EXPECT_FALSE(fs::exists(Path("out.0001.png")));
    ExpectNoTemporaryFiles();
  }

 private:
  std::vector<uint8_t> existing_;
};

// In process: the command line as main runs it, its errors on stderr.
TEST_P(CliBadInputTest, IsRefusedAndLeavesFilesAlone) {
  std::vector<std::string> args = Prepare(GetParam());
  args.insert(args.begin(), "qz-threshold");
  testing::internal::CaptureStderr();
  const int status = RunCommandLine(args, std::cerr);
  ExpectRefused(GetParam(), status, testing::internal::GetCapturedStderr());
}

// A few cases end to end, through the tool's process: a flag CLI11 refuses, a rule between
// flags, and a failure.
TEST_F(CliBadInputTest, ExitStatusesOfTheProcess) {
  for (const BadInput& bad : kBadInputs) {
    const std::string name = bad.name;
    if (name != "UnknownChannel" && name != "RampWithoutFrames" && name != "MissingInput") continue;
    SCOPED_TRACE(name);
    const ToolResult result = RunCli(Prepare(bad));
    ExpectRefused(bad, result.status, result.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliBadInputTest, ::testing::ValuesIn(kBadInputs), CaseName());

}  // namespace
