// qz-threshold farm slurm's flags: render's (given to every task's render as they are), and the
// tasks, the work folder and the submission.
#include "Command.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "../../support/DynamicLibrary.h"
#include "../../support/ToolError.h"
#include "../farm/SlurmScript.h"
#include "../farm/SlurmSubmit.h"
#include "../run/ExitCode.h"
#include "RenderFlags.h"

namespace qz::cli {
namespace {

struct FarmArguments {
  RenderArguments render;
  std::vector<const CLI::Option*> render_options;  // given to every task's render as they are
  int tasks = 1;
  std::string work = "qz-farm";
  bool submit = false;
  int timeout = 86400;
};

void AddFarmFlags(CLI::App& slurm, FarmArguments& args) {
  AddRenderFlags(slurm, args.render);
  for (const CLI::Option* option : slurm.get_options())
    if (option != slurm.get_help_ptr()) args.render_options.push_back(option);
  slurm.get_option("--frames")->required();
  slurm.add_option("--tasks", args.tasks, "array tasks, each rendering one chunk of the frames")
      ->required()
      ->check(CLI::Range(1, 1000000));
  slurm.add_option("--work", args.work, "the folder of the script, its logs and histograms")
      ->capture_default_str();
  slurm.add_flag("--submit", args.submit,
                 "submit with sbatch, wait for the tasks and report those that failed");
  slurm.add_option("--timeout", args.timeout, "seconds that --submit waits for the tasks")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

// The words that gave these options on the command line, in their order of definition.
std::vector<std::string> WordsOf(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> words;
  for (const CLI::Option* option : options) {
    if (option->count() == 0) continue;
    if (option->get_items_expected() == 0) {
      words.push_back(option->get_name());
      continue;
    }
    for (const std::string& value : option->results()) {
      if (!option->get_positional()) words.push_back(option->get_name());
      words.push_back(value);
    }
  }
  return words;
}

// The farm of the flags given. Every task's render, and with an automatic threshold over the
// sequence every histogram task too, gets the options given, as given: the histogram tasks those
// that `histogram` also takes (the input, frames, channel and how frames are read), but its
// output. Throws UsageError naming the flag at fault, or what CheckRender throws.
SlurmFarm SlurmFarmOf(FarmArguments& args, const CLI::App& histogram) {
  // The values are checked here, before any task runs.
  const RenderRequest request = RenderRequestOf(args.render);
  if (!request.report.empty())
    throw UsageError("--report: every task would write it; render with --report on its own");
  SlurmFarm farm;
  farm.tool = qz::support::ExecutableDirectory() + "qz-threshold";
  farm.folder = std::filesystem::current_path().string();
  // Absolute and without a trailing separator, as the script joins names to it.
  farm.work = (std::filesystem::absolute(args.work) / "").lexically_normal().parent_path().string();
  farm.frames = *request.frames;
  farm.tasks = args.tasks;
  farm.render = {"render"};
  for (std::string& word : WordsOf(args.render_options)) farm.render.push_back(std::move(word));
  const bool over_sequence =
      !request.auto_over || request.auto_over->kind == AutoOver::kSequence;
  if (request.auto_threshold && over_sequence) {
    std::vector<const CLI::Option*> measured;
    for (const CLI::Option* option : args.render_options)
      if (option->get_name() != "--output" &&
          histogram.get_option_no_throw(option->get_name(option->get_positional())))
        measured.push_back(option);
    farm.histogram = {"histogram"};
    for (std::string& word : WordsOf(measured)) farm.histogram.push_back(std::move(word));
  }
  // Every check that each task's render makes, once here, before a script is written.
  CheckRender(request, [&](FileRoles& roles) { farm.AddFiles(roles, args.submit); });
  return farm;
}

// Prints the farm's script, or submits it and waits for its tasks.
int RunFarm(const SlurmFarm& farm, const FarmArguments& args) {
  if (args.submit) return SubmitSlurm(farm, std::chrono::seconds(args.timeout));
  std::cout << SlurmScript(farm);
  return Status(ExitCode::kSuccess);
}

}  // namespace

Command AddFarmCommand(CLI::App& tool, const std::string& plugin, const CLI::App& histogram) {
  CLI::App* farm = tool.add_subcommand("farm", "render a sequence on a render farm or cluster");
  farm->require_subcommand(1);
  CLI::App* slurm = farm->add_subcommand(
      "slurm", "write a Slurm batch script of job arrays that render the frames, or submit it");
  auto args = std::make_shared<FarmArguments>();
  args->render.request.plugin = plugin;
  AddFarmFlags(*slurm, *args);
  return {slurm, [args, &histogram] { return RunFarm(SlurmFarmOf(*args, histogram), *args); }};
}

}  // namespace qz::cli
