// SPDX-License-Identifier: GPL-2.0-or-later
// `qz-threshold farm slurm --submit`: submits the farm's script with sbatch, waits for its job
// arrays, and reports every task that failed by the frames it was to render.
#pragma once

#include <chrono>

#include "SlurmScript.h"

namespace qz::cli {

// Opens the work folder (a WorkFolder: checked, before anything is written, to be the user's
// alone), clears the statuses an earlier run left there, writes the script to farm.ScriptPath()
// and runs what it wrote, which submits each stage; then polls squeue until the jobs have left
// the queue, for at most `timeout`, and reads each task's status file. Returns 0 when every task
// succeeded, 1 when any failed or did not finish in time (each is reported on stderr with its
// frames and log), 130 when interrupted while waiting; the jobs are left as they are. Throws
// ToolError when the work folder is refused, or the script cannot be written or submitted.
int SubmitSlurm(const SlurmFarm& farm, std::chrono::seconds timeout);

}  // namespace qz::cli
