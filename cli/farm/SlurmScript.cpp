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
constexpr std::string_view kSettings = R"(#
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

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # Run by hand: submit the stages from the work folder, where the logs go.
  script=$(readlink -f -- "$0")
  mkdir -p "$work/logs" "$work/histograms" "$work/status"
  rm -f "$work"/histograms/*.json "$work"/status/histogram-* "$work"/status/render-*
  cd "$work"
)";
constexpr std::string_view kSubmitBoth = R"(  histogram=$(sbatch --parsable --job-name=qz-histogram "$script" histogram)
  echo "${histogram%%;*}"
  render=$(sbatch --parsable --job-name=qz-render --kill-on-invalid-dep=yes \
    --dependency=afterok:"${histogram%%;*}" "$script" render)
)";
constexpr std::string_view kSubmitRender =
    R"(  render=$(sbatch --parsable --job-name=qz-render "$script" render)
)";
constexpr std::string_view kTaskStart = R"(  echo "${render%%;*}"
  exit 0
fi

# A task of a stage: its index picks its chunk of the frames.
task=$SLURM_ARRAY_TASK_ID
mkdir -p "$work/histograms" "$work/status"
cd "$folder"
case "${1:-}" in
)";
constexpr std::string_view kHistogramTask = R"(  histogram) command=("$tool"{histogram}
    --chunk "$task/$tasks" -o "$work/histograms/part-$task.json") ;;
  render) command=("$tool"{render}
    --chunk "$task/$tasks" --histograms "$work/histograms") ;;
)";
constexpr std::string_view kRenderTask = R"(  render) command=("$tool"{render}
    --chunk "$task/$tasks") ;;
)";
constexpr std::string_view kTaskEnd =
    R"(  *) echo "$0: submit this script with bash, not sbatch" >&2; exit 2 ;;
esac
status=0
"${command[@]}" || status=$?
echo "$status" >"$work/status/$1-$task"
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

std::string SlurmFarm::StatusPath(std::string_view stage, int task) const {
  return work + "/status/" + std::string(stage) + "-" + std::to_string(task);
}

std::string SlurmFarm::LogPath(std::string_view stage, const std::string& job, int task) const {
  return work + "/logs/qz-" + std::string(stage) + "-" + job + "-" + std::to_string(task) + ".log";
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
      {"{histogram}", Words(farm.histogram, 27)},
      {"{render}", Words(farm.render, 24)},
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
