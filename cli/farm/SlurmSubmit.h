// `qz-threshold farm slurm --submit`: submits the farm's script with sbatch, waits for its job
// arrays, and reports every task that failed by the frames it was to render.
#pragma once

#include <chrono>

#include "SlurmScript.h"

namespace qz::cli {

// Writes the script to farm.ScriptPath() and runs it, which submits each stage; then polls squeue
// until the jobs have left the queue, for at most `timeout`, and reads each task's status file.
// Returns 0 when every task succeeded, 1 when any failed or did not finish in time (each is
// reported on stderr with its frames and log), 130 when interrupted while waiting; the jobs are
// left as they are. Throws ToolError when the script cannot be written or submitted.
int SubmitSlurm(const SlurmFarm& farm, std::chrono::seconds timeout);

}  // namespace qz::cli
