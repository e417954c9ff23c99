// SPDX-License-Identifier: GPL-2.0-or-later
// The Slurm batch script of `qz-threshold farm slurm`: job arrays whose tasks each render one
// chunk of the frames, after a stage of histograms when the threshold is chosen over the sequence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../frames/FileRoles.h"
#include "../frames/FramePattern.h"

namespace qz::cli {

struct SlurmFarm {
  std::string tool;    // the qz-threshold that the tasks run
  std::string folder;  // where the tasks run, so that relative paths mean what they meant here
  std::string work;    // the folder of the script, logs/, histograms/ and status/
  FrameRange frames;
  int tasks = 1;
  std::vector<std::string> render;     // `render` and its arguments, but --chunk and --histograms
                                       // (the folder of the parts, one word however many)
  std::vector<std::string> histogram;  // `histogram` and its arguments, but --chunk and -o; empty
                                       // when the threshold does not need the whole sequence
  // Where --submit writes the script; the name in status/ of the file where the script records a
  // task's exit status; where Slurm writes a task's log (its name in logs/), as the script's
  // #SBATCH --output names it.
  static constexpr std::string_view kScriptName = "farm.sh";
  std::string ScriptPath() const { return work + "/" + std::string(kScriptName); }
  static std::string StatusName(std::string_view stage, int task);
  std::string LogPath(std::string_view stage, const std::string& job, int task) const;
  static std::string LogName(std::string_view stage, const std::string& job, int task);
  // What the farm writes: the script (when `script`, as --submit writes it) and every file in
  // its folders of logs, statuses and parts, which a run by hand empties.
  void AddFiles(FileRoles& roles, bool script) const;
};

// The script, plain and editable. Run by hand (`bash farm.sh`) it makes its folders (each the
// user's alone, or it stops), and submits its stages with sbatch, which reads the script through
// a descriptor, printing each stage's job id on a line; run by Slurm as the task of a stage, it
// runs that stage's command on the task's chunk and records the command's exit status in
// StatusPath. It removes nothing, and writes through no link.
std::string SlurmScript(const SlurmFarm& farm);

}  // namespace qz::cli
