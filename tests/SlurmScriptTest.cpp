// SPDX-License-Identifier: GPL-2.0-or-later
// SlurmScript in process: the script a shell reads back gives every path and word as it was,
// whatever it holds; its array has one task per chunk; the histogram stage is there only when
// the threshold needs the whole sequence; and the script does not grow with the tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/farm/SlurmScript.h"
#include "ToolProcess.h"

namespace {

using qz::cli::SlurmFarm;
using qz::cli::SlurmScript;

SlurmFarm Farm() {
  SlurmFarm farm;
  farm.tool = "/opt/it's here/qz-threshold";
  farm.folder = "/shots/$HOME `x`";
  farm.work = "/shots/farm work";
  farm.frames = {1, 240};
  farm.tasks = 12;
  farm.render = {"render", "in.####.exr", "-o", "out dir/f.####.exr", "--blend", "40%"};
  return farm;
}

// The script's lines up to its first `if`: the settings, which bash then prints back.
std::string SettingsReadBack(const std::string& script) {
  const std::string settings = script.substr(0, script.find("\nif "));
  return RunTool("/bin/bash", {"-c", settings + "\nprintf '%s|' \"$tool\" \"$folder\" \"$work\" "
                                                "\"$tasks\""})
      .out;
}

TEST(SlurmScriptTest, AShellReadsBackEveryPathAsItWas) {
  const SlurmFarm farm = Farm();
  const std::string script = SlurmScript(farm);
  EXPECT_EQ(SettingsReadBack(script), farm.tool + "|" + farm.folder + "|" + farm.work + "|12|");
  EXPECT_NE(script.find("\n#SBATCH --array=1-12\n"), std::string::npos) << script;
  EXPECT_EQ(RunTool("/bin/bash", {"-n", "-c", script}).status, 0) << script;
}

TEST(SlurmScriptTest, TheHistogramStageIsThereOnlyWhenNeeded) {
  SlurmFarm farm = Farm();
  EXPECT_EQ(SlurmScript(farm).find("histogram)"), std::string::npos);
  farm.histogram = {"histogram", "in.####.exr", "--frames", "1-240"};
  const std::string script = SlurmScript(farm);
  EXPECT_NE(script.find("histogram)"), std::string::npos) << script;
  EXPECT_NE(script.find("--dependency=afterok:"), std::string::npos) << script;
}

// The render tasks find the histogram parts in one folder, not named one by one: 60000 tasks add
// only the count's digits to the script of 60.
TEST(SlurmScriptTest, DoesNotGrowWithTheTasks) {
  SlurmFarm farm = Farm();
  farm.histogram = {"histogram", "in.####.exr", "--frames", "1-240"};
  farm.tasks = 60;
  const size_t sixty = SlurmScript(farm).size();
  farm.tasks = 60000;
  EXPECT_LT(SlurmScript(farm).size() - sixty, 16u);
}

}  // namespace
