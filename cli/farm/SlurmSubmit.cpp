// SPDX-License-Identifier: GPL-2.0-or-later
// The farm's submission: its work folder checked, its script written and run from what was
// written, its tasks' statuses and logs read through the folder's descriptors.
#include "SlurmSubmit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "Descriptor.h"
#include "WorkFolder.h"
#include "../../support/QuotedName.h"
#include "../frames/FrameChunk.h"
#include "../run/Interrupt.h"
#include "../../support/ToolError.h"
#include "../../image/ImageFiles.h"
#include "../run/ExitCode.h"

namespace qz::cli {

namespace {

constexpr auto kPollEvery = std::chrono::seconds(1);

struct Stage {
  const char* name;
  std::string job;
};

// Removes the statuses an earlier run left at the names this run's tasks record theirs under, so
// that none is taken for this run's.
void RemoveStatuses(const SlurmFarm& farm, const WorkFolder& work) {
  for (const char* stage : {"histogram", "render"}) {
    for (int task = 1; task <= farm.tasks; ++task) {
      const std::string name = SlurmFarm::StatusName(stage, task);
      if (unlinkat(work.status(), name.c_str(), 0) != 0 && errno != ENOENT)
        throw ToolError(QuotedName(farm.work + "/status/" + name) +
                        ": cannot remove the status of an earlier run: " + std::strerror(errno));
    }
  }
}

// Writes the script into the work folder and opens what was written, read-only, for bash.
Descriptor WriteScript(const SlurmFarm& farm, const WorkFolder& work) {
  const std::string path = farm.ScriptPath(), script = SlurmScript(farm);
  io::OutputFile out(work.folder(), std::string(SlurmFarm::kScriptName), path, 0777);
  out.Write(script.data(), script.size());
  struct stat written {};
  if (fstat(out.fd(), &written) != 0) out.SetFailure(std::strerror(errno));
  out.Commit();
  Descriptor opened(openat(work.folder(), std::string(SlurmFarm::kScriptName).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (opened.fd < 0 || fstat(opened.fd, &st) != 0 || st.st_dev != written.st_dev ||
      st.st_ino != written.st_ino)
    throw ToolError(QuotedName(path) + ": was replaced as soon as it was written; not run");
  return opened;
}

// Runs the script by hand, from the descriptor of what was written, which submits the stages and
// prints their job ids in order.
std::vector<Stage> Submit(const SlurmFarm& farm, const Descriptor& script) {
  std::vector<Stage> stages;
  if (!farm.histogram.empty()) stages.push_back({"histogram", ""});
  stages.push_back({"render", ""});
  const ChildResult result =
      RunChild({"bash", "/dev/fd/" + std::to_string(kPassedDescriptor)}, script.fd);
  std::istringstream lines(result.out);
  for (Stage& stage : stages) std::getline(lines, stage.job);
  for (const Stage& stage : stages)
    if (result.status != 0 || stage.job.empty() ||
        stage.job.find_first_not_of("0123456789") != std::string::npos)
      throw ToolError(QuotedName(farm.ScriptPath()) +
                      ": submitting the jobs with sbatch failed (status " +
                      std::to_string(result.status) + ")");
  return stages;
}

// The exit status a task recorded, or none when it never finished.
std::optional<int> TaskStatus(const WorkFolder& work, const Stage& stage, int task) {
  std::istringstream in(
      ReadFileIn(work.status(), SlurmFarm::StatusName(stage.name, task)).value_or(""));
  int status = 0;
  if (in >> status) return status;
  return std::nullopt;
}

bool EveryTaskRecorded(const SlurmFarm& farm, const WorkFolder& work,
                       const std::vector<Stage>& stages) {
  for (const Stage& stage : stages)
    for (int task = 1; task <= farm.tasks; ++task)
      if (!TaskStatus(work, stage, task)) return false;
  return true;
}

// Whether the jobs have left the queue: squeue lists none of them, or it no longer knows them
// (the controller forgets finished jobs after a while) and every task recorded its status.
bool JobsDone(const SlurmFarm& farm, const WorkFolder& work, const std::vector<Stage>& stages) {
  std::string jobs;
  for (const Stage& stage : stages) jobs += (jobs.empty() ? "" : ",") + stage.job;
  const ChildResult queued = RunChild({"squeue", "--noheader", "--format=%i", "--jobs=" + jobs});
  if (queued.status == 0) return queued.out.find_first_not_of(" \n") == std::string::npos;
  return EveryTaskRecorded(farm, work, stages);
}

// The last line of a task's log: the tool's own message when it failed.
std::string LastLine(const WorkFolder& work, const std::string& name) {
  std::istringstream in(ReadFileIn(work.logs(), name).value_or(""));
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// Reports every task that failed or has no status, with the last line of its log; returns how
// many there were. `finished`: the jobs have left the queue, so a task with no status never ran
// to its end.
int ReportFailures(const SlurmFarm& farm, const WorkFolder& work, const std::vector<Stage>& stages,
                   bool finished) {
  int failed = 0;
  for (const Stage& stage : stages) {
    for (int task = 1; task <= farm.tasks; ++task) {
      const std::optional<FrameRange> frames = FramesOfChunk(farm.frames, {task, farm.tasks});
      const std::optional<int> status = TaskStatus(work, stage, task);
      if (status == 0) continue;
      ++failed;
      const std::string log = farm.LogPath(stage.name, stage.job, task);
      const std::string what = status ? "failed with status " + std::to_string(*status)
                               : finished
                                   ? "did not finish (cancelled, out of time, or its node failed)"
                                   : "has not finished";
      const std::string last =
          QuotedName(LastLine(work, SlurmFarm::LogName(stage.name, stage.job, task)));
      std::fprintf(stderr, "qz-threshold: %s task %d of %d (frames %s) %s%s%s\n  log: %s\n",
                   stage.name, task, farm.tasks, frames ? FramesText(*frames).c_str() : "none",
                   what.c_str(), last.empty() ? "" : ": ", last.c_str(), QuotedName(log).c_str());
    }
    // A failed stage cancels the stages after it: their tasks are not reported one by one.
    if (failed > 0) {
      if (&stage != &stages.back())
        std::fprintf(stderr,
                     "qz-threshold: the render stage did not run: frames %s are not rendered\n",
                     FramesText(farm.frames).c_str());
      break;
    }
  }
  return failed;
}

}  // namespace

int SubmitSlurm(const SlurmFarm& farm, std::chrono::seconds timeout) {
  const WorkFolder work(farm.work);  // checked before anything is written in it
  RemoveStatuses(farm, work);
  const Descriptor script = WriteScript(farm, work);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Stage> stages = Submit(farm, script);
  std::string jobs, submitted;
  for (const Stage& stage : stages) {
    jobs += " " + stage.job;
    submitted += std::string(submitted.empty() ? "" : ", ") + stage.name + " job " + stage.job;
  }
  std::fprintf(stderr, "qz-threshold: submitted %s: %s, of %d tasks each; waiting\n",
               QuotedName(farm.ScriptPath()).c_str(), submitted.c_str(), farm.tasks);

  CatchInterrupts();
  const auto deadline = start + timeout;
  while (!JobsDone(farm, work, stages)) {
    if (Interrupted() || std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "qz-threshold: %s; the jobs go on (scancel%s stops them)\n",
                   Interrupted() ? "interrupted" : "out of time waiting", jobs.c_str());
      if (Interrupted()) return Status(ExitCode::kInterrupted);
      ReportFailures(farm, work, stages, false);
      return Status(ExitCode::kFailure);
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  if (ReportFailures(farm, work, stages, true) > 0) return Status(ExitCode::kFailure);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "qz-threshold: frames %s rendered by %d Slurm tasks in %.1f s\n",
               FramesText(farm.frames).c_str(), farm.tasks, seconds);
  return Status(ExitCode::kSuccess);
}

}  // namespace qz::cli
