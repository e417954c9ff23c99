// SPDX-License-Identifier: GPL-2.0-or-later
// The command line (RunCommandLine, cli/main/CommandLine): every bad argument and every rule
// between flags refused with a message and its exit status, before anything is written, leaving
// existing files as they were; in process, and a few of them through the tool's process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../cli/main/CommandLine.h"
#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "CliFixture.h"
#include "StoredImage.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// Each row pairs a command line with the refusal it must produce. In the table, status 2 goes with
// arguments that are malformed or break a rule between flags, and status 1 with a file, folder,
// format or module that cannot be used.
struct BadInput {
  // ExitStatusesOfTheProcess picks its rows by this string, so renaming one of the rows it looks
  // for drops that row from the process test without a failure.
  const char* name;
  // "#" starts the name of a module that lies beside the test executable. The list must not be
  // empty, because Prepare reads its first element to tell which command the row is for.
  std::vector<std::string> args;  // "@" starts a path in the test's folder
  // ExpectRefused looks for this anywhere in the error text, so a row holds just the part that
  // tells its refusal from others, and not the full line with the folder's path.
  const char* message;
  int status;
};

// Output paths are chosen so that a write shows: "@existing.png" has known bytes to compare, and
// "@out.####.png" becomes out.0001.png for frame 1, which must not appear. In MissingFrame, frames
// 1 and 3 are on disk and 2 is not, so the refusal names frame 2. Frame 1 could have been rendered
// by then, and its absence shows that the whole range is checked first.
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
    {"PreviewPatternWithoutFrames", {"preview", "@in.####.png"},
     "in.####.png: holds a frame pattern; give --frames", 2},
    {"PreviewFramesWithoutPattern", {"preview", "@in.png", "--frames", "1-3"},
     "in.png holds no frame pattern", 2},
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

// The fixture serves both a TEST_P and a TEST_F. GetParam() works only in the former, so the
// helpers take the row as an argument and do not fetch it themselves.
class CommandLineTest : public CliTest, public ::testing::WithParamInterface<BadInput> {
 protected:
  // The files the cases name, and the arguments of `bad` with its paths in the test's folder.
  std::vector<std::string> Prepare(const BadInput& bad) {
    // The value count must be width times height times channels, here 3 * 2 * 4 = 24. This is the
    // ordinary, readable input for rows whose fault lies elsewhere.
    WriteStored(Path("in.png"), 3, 2, 4, TypeDesc::UINT8, RandomValues<uint8_t>(24, 6));
    // Serves as the output of many rows and as the input of some, so its content differs from
    // in.png by seed and by channel count.
    WriteStored(Path("existing.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 7));
    // Frames 1 and 3 exist and 2 is left out on purpose: the range 1-3 then has a gap in the
    // middle, while the range 1 is complete and lets rows reach the checks that come after the
    // inputs are found.
    WriteStored(Path("seq.0001.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 8));
    WriteStored(Path("seq.0003.png"), 3, 2, 3, TypeDesc::UINT8, RandomValues<uint8_t>(18, 9));
    // Five channels need 3 * 2 * 5 = 30 values. The file itself is well formed, so the channel
    // count is what gets it refused.
    WriteStored(Path("five.exr"), 3, 2, 5, TypeDesc::FLOAT, RandomValues<float>(30, 10));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command runs. The same file stands in for an unreadable image and for a plug-in that is not
    // a module.
    std::ofstream(Path("garbage.png")) << "not an image";
    // An existing folder makes this return false and not throw, which lets Prepare run several
    // times in one test, as the loop in ExitStatusesOfTheProcess needs.
    fs::create_directory(Path("folder"));
    // Taken after the file is written and before any command runs, so ExpectRefused compares
    // against exactly what the command found.
    existing_ = FileBytes(Path("existing.png"));
    // Cases of another command start with its name.
    std::vector<std::string> args;
    // A row for a further command needs its name here too, or "render" is put before it and the
    // name is parsed as an argument of render.
    static const std::set<std::string> kOtherCommands = {"farm", "histogram", "preview"};
    // Rows without a command name are render rows: {"@in.png", "-o", ...} becomes {"render",
    // "<folder>/in.png", "-o", ...}, while {"farm", "slurm", ...} keeps its own start.
    if (!kOtherCommands.count(bad.args.front())) args.push_back("render");
    // Only the first character decides, so flags and values such as "auto:nosuch" pass through as
    // they are. "@absent/r.json" becomes a path in the test's folder. For "#NotAnEffect" the
    // directory and the module's file name are joined with no separator added here, so one of the
    // two strings has to bring it.
    for (const std::string& arg : bad.args)
      args.push_back(arg[0] == '@'   ? Path(arg.substr(1))
                     : arg[0] == '#' ? qz::support::ExecutableDirectory() +
                                           qz::minihost::ModuleFileName(arg.substr(1))
                                     : arg);
    return args;
  }

  // Prepare must have run first in the same test, since it fills existing_. The checks are EXPECT
  // and not ASSERT, so a wrong status does not hide a changed file, and the error text is printed
  // with the first three.
  void ExpectRefused(const BadInput& bad, int status, const std::string& err) {
    EXPECT_EQ(status, bad.status) << err;
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    // libstdc++ prints "terminate called" when an exception escapes. A process that died that way
    // could still have printed the expected words, so the message check alone would not be enough.
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    // Compares content and not just existence, so a file truncated or rewritten in place is caught
    // as well.
    EXPECT_EQ(FileBytes(Path("existing.png")), existing_);
    // This is frame 1 of "out.####.png" and also the literal output of ReportFolderMissing. A run
    // that rendered before finding the fault would leave it behind.
    EXPECT_FALSE(fs::exists(Path("out.0001.png")));
    // Covers a write that stopped under a temporary name, which the two checks above would miss.
    ExpectNoTemporaryFiles();
  }

 private:
  // The bytes of existing.png as the latest Prepare wrote them; each call replaces them.
  std::vector<uint8_t> existing_;
};

// In process: the command line as main runs it, its errors on stderr.
TEST_P(CommandLineTest, IsRefusedAndLeavesFilesAlone) {
  std::vector<std::string> args = Prepare(GetParam());
  // RunCommandLine gets the list in the shape of argv, with the program's name first. RunCli, in
  // the test below, is given the arguments without it.
  args.insert(args.begin(), "qz-threshold");
  // Redirects the process's stderr itself, so text that reaches it by another way than the
  // std::cerr passed in is captured too. It starts after Prepare, which keeps output from writing
  // the files out of the text.
  testing::internal::CaptureStderr();
  // The status is stored first because the captured text must be read after the run, and the order
  // in which a call's arguments are evaluated is not fixed.
  const int status = RunCommandLine(args, std::cerr);
  ExpectRefused(GetParam(), status, testing::internal::GetCapturedStderr());
}

// A few cases end to end, through the tool's process: a flag CLI11 refuses, a rule between
// flags, and a failure.
TEST_F(CommandLineTest, ExitStatusesOfTheProcess) {
  // Goes through the shared table, so the process is held to the same message and status as the
  // call in process.
  for (const BadInput& bad : kBadInputs) {
    const std::string name = bad.name;
    // The three rows expect 2, 2 and 1, so both failure statuses are seen coming out of a real
    // process.
    if (name != "UnknownChannel" && name != "RampWithoutFrames" && name != "MissingInput") continue;
    // The loop runs several rows in one test, so a failure needs the row's name to be traced back
    // to it.
    SCOPED_TRACE(name);
    // Prepare writes the files anew for each row, so one row's damage to existing.png is not
    // counted against the next.
    const ToolResult result = RunCli(Prepare(bad));
    ExpectRefused(bad, result.status, result.err);
  }
}

// Runs the TEST_P once for each row of the table; the TEST_F is not multiplied by it. The
// generated names must be unique, as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(BadArguments, CommandLineTest, ::testing::ValuesIn(kBadInputs), CaseName());

}  // namespace
