// SPDX-License-Identifier: GPL-2.0-or-later
// farm slurm's flags converted to the farm it writes or submits, with the rules between them.
#include "FarmArguments.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "../../support/DynamicLibrary.h"
#include "../../support/ToolError.h"
#include "../farm/SlurmSubmit.h"
#include "../run/ExitCode.h"

namespace qz::cli {

SlurmFarm SlurmFarmOf(FarmArguments& args) {
  const RenderRequest request = RenderRequestOf(args.render);
  if (!request.report.empty())
    throw UsageError("--report: every task would write it; render with --report on its own");
  SlurmFarm farm;
  farm.tool = qz::support::ExecutableDirectory() + "qz-threshold";
  farm.folder = std::filesystem::current_path().string();
  // Absolute and without a trailing separator, as the script joins names to it.
  farm.work = (std::filesystem::absolute(args.work) / "").lexically_normal().parent_path().string();
  // The range must be present: RenderRequestOf accepts its absence, so this relies on farm slurm
  // making --frames required.
  farm.frames = *request.frames;
  farm.tasks = args.tasks;
  farm.render = {"render"};
  farm.render.insert(farm.render.end(), args.render_words.begin(), args.render_words.end());
  // No --auto-over counts as the sequence, since a farm has frames. With frame or window:N, no
  // histogram tasks are set up.
  const bool over_sequence =
      !request.auto_over || request.auto_over->kind == AutoOver::kSequence;
  if (request.auto_threshold && over_sequence) {
    farm.histogram = {"histogram"};
    farm.histogram.insert(farm.histogram.end(), args.histogram_words.begin(),
                          args.histogram_words.end());
  }
  // Comes last because the callback adds the files of the farm filled in above to the roles being
  // checked.
  CheckRender(request, [&](FileRoles& roles) { farm.AddFiles(roles, args.submit); });
  return farm;
}

int RunFarm(const SlurmFarm& farm, const FarmArguments& args) {
  if (args.submit) return SubmitSlurm(farm, std::chrono::seconds(args.timeout));
  std::cout << SlurmScript(farm);
  return Status(ExitCode::kSuccess);
}

}  // namespace qz::cli
