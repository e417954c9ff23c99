// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold farm slurm end to end: the script it prints, each task run as Slurm runs it, renders
// its chunk with every path and flag as given and nothing that the shell would read into them;
// and a farm of many tasks submitted to a stand-in for Slurm gives the frames of one local render.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "StoredImage.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

class FarmCommandTest : public CliTest {};

// The Slurm script, run as Slurm runs each task of its two arrays, measures and then renders that
// task's chunk with every path and flag exactly as given, as one render would: a name that means
// something to the shell runs nothing.
TEST_F(FarmCommandTest, SlurmScriptTasksRenderTheirChunksWithValuesAsGiven) {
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
  ExpectSameFrames(folder + "/farm.", folder + "/local.", 5);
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
TEST_F(FarmCommandTest, SlurmFarmOfManyTasksHandsThePartsOverAsAFolder) {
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
  ExpectSameFrames(Path("farm."), Path("local."), 5);
}

// --submit runs the script it wrote, not whatever its name leads to once written: a `bash` that
// swaps another script in at the name before it runs (as a neighbour's loop renaming a script
// over farm.sh would) changes nothing, for bash or for sbatch. And an input whose name starts
// with '-', given after --, reaches every task as a name.
TEST_F(FarmCommandTest, SubmitRunsTheScriptItWroteWithNamesAsGiven) {
  for (int f = 1; f <= 2; ++f)
    WriteStored(Path("-in.000" + std::to_string(f) + ".png"), 5, 3, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(60, unsigned(f)));
  fs::create_directory(Path("bin"));
  std::ofstream(Path("swapped.sh")) << "touch " << Path("pwned") << "\n";
  std::ofstream(Path("bin/bash")) << "#!/bin/sh\ncp " << Path("swapped.sh") << " "
                                  << Path("work/farm.sh.new") << "\nmv -f "
                                  << Path("work/farm.sh.new") << " " << Path("work/farm.sh")
                                  << "\nexec /bin/bash \"$@\"\n";
  std::ofstream(Path("bin/sbatch")) << R"(#!/bin/bash
script=${@: -2:1} stage=${@: -1}
for task in 1 2; do
  SLURM_ARRAY_TASK_ID=$task bash "$script" "$stage" >"logs/qz-$stage-7-$task.log" 2>&1 || true
done
echo 7
)";
  std::ofstream(Path("bin/squeue")) << "#!/bin/sh\n";
  for (const char* program : {"bin/bash", "bin/sbatch", "bin/squeue"})
    fs::permissions(Path(program), fs::perms(0755));
  const ToolResult farm = RunTool(
      "/usr/bin/env", {"-C", dir_.string(), "PATH=" + Path("bin") + ":" + std::getenv("PATH"),
                       Tool(), "farm", "slurm", "-o", "farm.####.png", "--frames", "1-2",
                       "--tasks", "2", "--work", "work", "--submit", "--", "-in.####.png"});
  ASSERT_EQ(farm.status, 0) << farm.err;
  EXPECT_FALSE(fs::exists(Path("pwned")));
  ASSERT_EQ(RunTool("/usr/bin/env", {"-C", dir_.string(), Tool(), "render", "-o", "local.####.png",
                                     "--frames", "1-2", "--", "-in.####.png"})
                .status,
            0);
  ExpectSameFrames(Path("farm."), Path("local."), 2);
}

}  // namespace
