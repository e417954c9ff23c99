// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold farm slurm's flags as given, and their conversion to the farm it writes or
// submits.
#pragma once

#include <string>
#include <vector>

#include "../farm/SlurmScript.h"
#include "RenderArguments.h"

namespace qz::cli {

struct FarmArguments {
  RenderArguments render;
  // The words that gave render's flags on the command line, as given: all of them for every
  // task's render, and those that histogram also takes (its output aside) for its tasks.
  std::vector<std::string> render_words, histogram_words;
  int tasks = 1;
  std::string work = "qz-farm";
  bool submit = false;
  int timeout = 86400;
};

// The farm of the flags given. Every task's render gets the render words, and with an automatic
// threshold over the sequence every histogram task the histogram words. Every check that each
// task's render makes is made here, once, before a script is written. Throws UsageError naming
// the flag at fault, or what CheckRender throws.
SlurmFarm SlurmFarmOf(FarmArguments& args);

// Prints the farm's script, or submits it and waits for its tasks; returns the exit status.
int RunFarm(const SlurmFarm& farm, const FarmArguments& args);

}  // namespace qz::cli
