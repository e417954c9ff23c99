// SPDX-License-Identifier: GPL-2.0-or-later
// Running another program, as `farm slurm --submit` runs bash and Slurm's commands: no shell
// between, so every argument reaches the program exactly as given.
#pragma once

#include <string>
#include <vector>

#include "../run/SpawnChild.h"

namespace qz::cli {

struct ChildResult {
  int status = 0;   // the exit status, or 128 + the signal that ended it
  std::string out;  // everything it wrote to its standard output
};

// Runs argv[0], found on PATH, with `argv`, standard input from /dev/null and standard error
// shared with ours, and waits for it; `passed`, when not -1, is open in the child as descriptor
// kPassedDescriptor. Throws ToolError naming the program when it cannot start.
ChildResult RunChild(const std::vector<std::string>& argv, int passed = -1);

}  // namespace qz::cli
