// SPDX-License-Identifier: GPL-2.0-or-later
// The Slurm script written from its pieces, every value put in quoted for bash.
#include "SlurmScript.h"

#include "../../effect/Description.h"
#include "../frames/FrameChunk.h"
#include "../run/ShellQuote.h"

#include <algorithm>
#include <utility>

namespace qz::cli {

namespace {

// The script in pieces, with {name} for what Fill puts in. No value from the command line goes
// into a comment or an #SBATCH line, which take no quoting: only numbers do there. Every path and
// flag is a quoted word of a command.
constexpr std::string_view kHeader = R"(#!/bin/bash
# {effect} on Slurm: frames {frames} in {tasks} array tasks, each rendering one chunk of the
# frames (qz-threshold render --chunk TASK/{tasks}).
)";
constexpr std::string_view kHistogramHeader =
    R"(# A first stage measures each chunk's histogram; the render stage starts once all of them
# are written, and renders every frame with the one threshold that they give.
)";
constexpr std::string_view kSettings = R"sh(#
# Submit with `bash farm.sh`: it prints the job id of each stage. Each task writes its log to
# logs/ in the work folder. Edit the #SBATCH lines to suit your cluster (partition, time limit,
# memory); the folders must be shared with the nodes.
#SBATCH --array=1-{tasks}
#SBATCH --cpus-per-task=1
#SBATCH --output=logs/%x-%A-%a.log
set -euo pipefail

tool={tool}
folder={folder}
work={work}
tasks={tasks}

# Makes each folder missing (yours alone), and stops unless each is a folder of yours that no
# one else can write in: no one else may put a link or a script where the tasks write.
own_folders() {
  local each
  for each; do
    [ -L "$each" ] || (umask 077 && mkdir -p -- "$each")
    if [ -L "$each" ] || [ ! -d "$each" ] || [ ! -O "$each" ] ||
      [ -n "$(find "$each" -maxdepth 0 -perm /022)" ]; then
      echo "$0: $each must be a folder of yours that no one else can write in" >&2
      exit 1
    fi
  done
}

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # Run by hand: submit the stages from the work folder, where the logs go. sbatch reads this
  # script through a descriptor of it, not by its name.
  exec {script_fd}<"$0"
  script=/dev/fd/$script_fd
  own_folders "$work" "$work/logs" "$work/histograms" "$work/status"
  cd "$work"
)sh";
// Each run of the histogram stage writes its parts in a folder of its own, histograms/JOB, that
// the render stage is told of: no part of an earlier run is read, and none needs removing. A task
// run by hand, outside Slurm, uses histograms/ itself.
constexpr std::string_view kSubmitBoth = R"(  histogram=$(sbatch --parsable --job-name=qz-histogram "$script" histogram)
  echo "${histogram%%;*}"
  render=$(sbatch --parsable --job-name=qz-render --kill-on-invalid-dep=yes \
    --dependency=afterok:"${histogram%%;*}" --export=ALL,QZ_HISTOGRAM_JOB="${histogram%%;*}" \
    "$script" render)
)";
constexpr std::string_view kSubmitRender =
    R"(  render=$(sbatch --parsable --job-name=qz-render "$script" render)
)";
constexpr std::string_view kTaskStart = R"(  echo "${render%%;*}"
  exit 0
fi

# A task of a stage: its index picks its chunk of the frames. The words given on the command
# line come last, where "--" leaves the input's name as it is, whatever it starts with.
task=$SLURM_ARRAY_TASK_ID
own_folders "$work/status"
cd "$folder"
case "${1:-}" in
)";
constexpr std::string_view kHistogramTask =
    R"(  histogram) parts=$work/histograms${SLURM_ARRAY_JOB_ID:+/$SLURM_ARRAY_JOB_ID}
    own_folders "$work/histograms" "$parts"
    command=("$tool" {histogram_command} --chunk "$task/$tasks"
      -o "$parts/part-$task.json"{histogram}) ;;
  render) parts=$work/histograms${QZ_HISTOGRAM_JOB:+/$QZ_HISTOGRAM_JOB}
    command=("$tool" {render_command} --chunk "$task/$tasks"
      --histograms "$parts"{render}) ;;
)";
constexpr std::string_view kRenderTask =
    R"(  render) command=("$tool" {render_command} --chunk "$task/$tasks"{render}) ;;
)";
// The status goes to a new file of its own, then is renamed over the name, which replaces
// whatever is there rather than writing through it.
constexpr std::string_view kTaskEnd =
    R"(  *) echo "$0: submit this script with bash, not sbatch" >&2; exit 2 ;;
esac
status=0
"${command[@]}" || status=$?
record=$(mktemp -- "$work/status/.$1-$task.XXXXXX")
echo "$status" >"$record"
mv -f -T -- "$record" "$work/status/$1-$task"
exit "$status"
)";

constexpr size_t kLineWidth = 96;

// The words quoted, each after a space, wrapped onto indented lines within an array's parentheses,
// where a line break separates words as a space does. A flag stays on the line of its value.
std::string Words(const std::vector<std::string>& words, size_t column) {
  std::string text;
  for (size_t i = 0; i < words.size();) {
    std::string group = " " + ShellQuote(words[i++]);
    if (group[1] == '-' && i < words.size() && words[i][0] != '-')
      group += " " + ShellQuote(words[i++]);
    if (column + group.size() > kLineWidth) {
      text += "\n   ";
      column = 3;
    }
    text += group;
    column += group.size();
  }
  return text;
}

// The command of a task's words (render or histogram), and the words after it.
std::string CommandName(const std::vector<std::string>& words) {
  return words.empty() ? "" : ShellQuote(words.front());
}
std::string Arguments(const std::vector<std::string>& words, size_t column) {
  return words.empty() ? "" : Words({words.begin() + 1, words.end()}, column);
}

// The piece with each {name} replaced, in one pass, so that nothing put in is read again: a value
// that happens to hold "{work}" stays as it is.
std::string Fill(std::string_view piece,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string text;
  for (size_t at = 0; at < piece.size();) {
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) {
      return piece.substr(at, v.first.size()) == v.first;
    });
    if (value == values.end()) {
      text += piece[at++];
    } else {
      text += value->second;
      at += value->first.size();
    }
  }
  return text;
}

}  // namespace

std::string SlurmFarm::StatusName(std::string_view stage, int task) {
  return std::string(stage) + "-" + std::to_string(task);
}

std::string SlurmFarm::LogName(std::string_view stage, const std::string& job, int task) {
  return "qz-" + std::string(stage) + "-" + job + "-" + std::to_string(task) + ".log";
}

std::string SlurmFarm::LogPath(std::string_view stage, const std::string& job, int task) const {
  return work + "/logs/" + LogName(stage, job, task);
}

void SlurmFarm::AddFiles(FileRoles& roles, bool script) const {
  if (script) roles.Writes("the farm's script", ScriptPath());
  roles.WritesIn("the farm's logs", work + "/logs");
  roles.WritesIn("the farm's task statuses", work + "/status");
  roles.WritesIn("the farm's histogram parts", work + "/histograms");
}

std::string SlurmScript(const SlurmFarm& farm) {
  const bool histograms = !farm.histogram.empty();
  const std::vector<std::pair<std::string_view, std::string>> values = {
      {"{effect}", qz::effect::kName},
      {"{frames}", FramesText(farm.frames)},
      {"{tasks}", std::to_string(farm.tasks)},
      {"{tool}", ShellQuote(farm.tool)},
      {"{folder}", ShellQuote(farm.folder)},
      {"{work}", ShellQuote(farm.work)},
      {"{histogram_command}", CommandName(farm.histogram)},
      {"{histogram}", Arguments(farm.histogram, 33)},
      {"{render_command}", CommandName(farm.render)},
      {"{render}", Arguments(farm.render, histograms ? 27 : 51)},
  };
  std::string script = Fill(kHeader, values);
  if (histograms) script += kHistogramHeader;
  script += Fill(kSettings, values);
  script += histograms ? kSubmitBoth : kSubmitRender;
  script += kTaskStart;
  script += Fill(histograms ? kHistogramTask : kRenderTask, values);
  script += kTaskEnd;
  return script;
}

}  // namespace qz::cli
