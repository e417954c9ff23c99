// qz-threshold's command line: each command's flags registered by one function and converted to
// its request by one function that holds every rule between them; then the dispatch, and the
// exit status of each error.
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../support/DynamicLibrary.h"
#include "../../minihost/Module.h"
#include "../commands/InfoCommand.h"
#include "../../support/ToolError.h"
#include "../run/ExitCode.h"
#include "../commands/ValidateCommand.h"
#ifdef QZ_RENDER_COMMAND
#include <filesystem>

#include "../commands/HistogramCommand.h"
#include "../commands/RenderCommand.h"
#include "../frames/FrameChunk.h"
#include "../frames/FramePattern.h"
#include "../farm/SlurmScript.h"
#include "../farm/SlurmSubmit.h"
#include "../preview/PreviewCommand.h"
#endif

namespace qz::cli {
namespace {

void AddPluginOption(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin, "the effect module to load")
      ->default_str("the module beside this program");
}

#ifdef QZ_RENDER_COMMAND
// An option taking one of the names in `choices` (listed in order), the first being the default.
template <typename T>
void AddChoice(CLI::App& command, const std::string& flag, T& value,
               const std::vector<std::pair<std::string, T>>& choices, const std::string& help) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  std::string shown;
  for (const std::string& name : names) shown += (shown.empty() ? "" : "|") + name;
  command
      .add_option_function<std::string>(
          flag,
          [&value, choices](const std::string& name) {
            for (const auto& choice : choices)
              if (choice.first == name) value = choice.second;
          },
          help)
      ->check(CLI::IsMember(names))
      ->option_text(shown + " (default " + names.front() + ")");
}

struct RenderArguments {
  RenderRequest request;
  std::string threshold = "0.5", blend = "0", frames, chunk, auto_over;
};

const std::vector<std::pair<std::string, qz::params::ChannelMode>> kChannels = {
    {"luminance", qz::params::CHANNEL_LUMINANCE},
    {"rgb", qz::params::CHANNEL_RGB},
    {"saturation", qz::params::CHANNEL_SATURATION},
    {"alpha", qz::params::CHANNEL_ALPHA}};
const std::vector<std::pair<std::string, io::Depth>> kDepths = {
    {"auto", io::Depth::kAuto},
    {"8", io::Depth::k8},
    {"16", io::Depth::k16},
    {"32", io::Depth::k32}};

// The options that say which frames are read, shared by render and histogram.
void AddReadLimits(CLI::App& command, uint64_t& max_pixels, int& subimage) {
  command.add_option("--max-pixels", max_pixels, "refuse input frames with more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_option("--subimage", subimage,
                     "the page (TIFF) or part (EXR) of an input holding several, from 0")
      ->check(CLI::NonNegativeNumber);
}

void AddRenderOptions(CLI::App& render, RenderArguments& args) {
  RenderRequest& r = args.request;
  render.add_option("IN", r.input, "the input image, or a pattern such as in.####.exr")
      ->required();
  render.add_option("-o,--output", r.output, "the output image, or a pattern such as out.%04d.png")
      ->required();
  render
      .add_option("--threshold", args.threshold,
                  "0 to 1, a ramp A:B across the frames, or chosen from the frame: auto (Otsu), "
                  "auto:otsu, auto:triangle, auto:percentile:P")
      ->capture_default_str();
  render.add_option("--auto-over", args.auto_over,
                    "what an automatic threshold is chosen from: frame, sequence or window:N "
                    "(default frame for an image, sequence for --frames)");
  render.add_option("--report", r.report,
                    "write the automatic thresholds chosen to this JSON file");
  AddChoice(render, "--channel", r.channel, kChannels, "the measure compared with the threshold");
  render.add_flag("--invert", r.invert, "swap the two result values");
  render.add_option("--blend", args.blend, "blend with the original, 0 to 1 or 0% to 100%")
      ->capture_default_str();
  AddChoice(render, "--depth", r.depth, kDepths, "the depth rendered at; auto follows the file");
  AddChoice(render, "--compression", r.compression,
            {{"auto", io::Compression::kAuto},
             {"fast", io::Compression::kFast},
             {"small", io::Compression::kSmall},
             {"none", io::Compression::kNone}},
            "output size against speed: auto suits two-level frames, fast writes sooner, small "
            "spends more time for smaller files, none stores without compressing");
  AddReadLimits(render, r.max_pixels, r.subimage);
  AddChoice(render, "--render", r.path,
            {{"smart", qz::minihost::RenderPath::kSmart},
             {"classic", qz::minihost::RenderPath::kClassic}},
            "the host's rendering path");
  render.add_option("--threads", r.threads,
                    "threads per frame; 0 shares the CPUs this process may use among the jobs")
      ->check(CLI::Range(0, 1024))
      ->capture_default_str();
  render.add_option("--frames", args.frames, "the frame range FIRST-LAST of a sequence");
  render.add_option("--jobs", r.jobs, "frames rendered at once")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  AddPluginOption(render, r.plugin);
}

struct PreviewArguments {
  std::string input, frames, plugin;
  int port = 0;
};

void AddPreviewOptions(CLI::App& preview, PreviewArguments& args) {
  preview.add_option("IN", args.input, "the input image, or a pattern such as in.####.exr")
      ->required();
  preview.add_option("--frames", args.frames, "the frame range FIRST-LAST of a sequence");
  preview.add_option("--port", args.port, "the port on 127.0.0.1; 0 for any free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  AddPluginOption(preview, args.plugin);
}

int Preview(const CLI::App& preview, const PreviewArguments& args) {
  PreviewFiles files{args.input, std::nullopt, std::nullopt};
  if (!args.frames.empty()) files.frames = ParseFrameRange(args.frames);
  if (preview.count("--plugin")) files.plugin = args.plugin;
  return Preview(files, args.port);
}

// The frame patterns of `paths` (two placeholders in one are refused) name the frames of
// --frames, which a chunk splits: without --frames there is neither.
void CheckSequenceFlags(const std::vector<std::string>& paths,
                        const std::optional<FrameRange>& frames,
                        const std::optional<FrameChunk>& chunk) {
  std::vector<std::optional<FramePattern>> patterns;
  for (const std::string& path : paths) patterns.push_back(FramePattern::Find(path));
  if (frames) return;
  if (chunk) throw UsageError("--chunk: needs the --frames FIRST-LAST that it splits");
  for (size_t i = 0; i < paths.size(); ++i)
    if (patterns[i])
      throw UsageError(paths[i] + ": holds a frame pattern; give --frames FIRST-LAST");
}

// The render request of the flags given, with every rule between them checked.
RenderRequest RenderRequestOf(RenderArguments& args) {
  RenderRequest& r = args.request;
  r.auto_threshold = ParseAutoThreshold(args.threshold);
  if (!r.auto_threshold) r.threshold = ParseSlider("--threshold", args.threshold, false);
  if (!args.auto_over.empty()) r.auto_over = ParseAutoOver(args.auto_over);
  for (const auto& [flag, given] : {std::pair{"--auto-over", !args.auto_over.empty()},
                                    std::pair{"--report", !r.report.empty()}})
    if (given && !r.auto_threshold)
      throw UsageError(std::string(flag) + ": needs an automatic --threshold (auto, auto:METHOD)");
  r.blend = ParseSlider("--blend", args.blend, true);
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  CheckSequenceFlags({r.input, r.output}, r.frames, r.chunk);
  if (!r.frames) {
    for (const auto& [flag, slider] : {std::pair{"--threshold", &r.threshold},
                                       std::pair{"--blend", &r.blend}})
      if (slider->ramp) throw UsageError(std::string(flag) + ": a ramp A:B needs --frames");
  } else if (!FramePattern::Find(r.output)) {
    throw UsageError("--frames: the output " + r.output +
                     " holds no frame pattern (#### or %04d) to number the frames");
  }
  const bool over_sequence = r.auto_over ? r.auto_over->kind == AutoOver::kSequence
                                         : r.frames.has_value();
  if (!r.histograms.empty() && (!r.auto_threshold || !over_sequence))
    throw UsageError(
        "--histograms: they give the threshold over a sequence; give --threshold auto[:METHOD] "
        "with --frames (and --auto-over sequence, the default)");
  return r;
}

struct HistogramArguments {
  HistogramRequest request;
  std::string frames, chunk;
};

void AddHistogramOptions(CLI::App& histogram, HistogramArguments& args) {
  HistogramRequest& r = args.request;
  histogram.add_option("IN", r.input, "the input image, or a pattern such as in.####.exr")
      ->required();
  histogram.add_option("-o,--output", r.output, "the part's JSON file, for render --histograms")
      ->required();
  histogram.add_option("--frames", args.frames, "the frame range FIRST-LAST of the sequence");
  histogram.add_option("--chunk", args.chunk,
                       "measure only the K-th of N equal parts of --frames, K/N with K from 1");
  AddChoice(histogram, "--channel", r.channel, kChannels,
            "the measure compared with the threshold");
  AddChoice(histogram, "--depth", r.read.depth, kDepths,
            "the depth measured at; auto follows the file");
  AddReadLimits(histogram, r.read.max_pixels, r.read.subimage);
}

// The histogram request of the flags given.
HistogramRequest HistogramRequestOf(HistogramArguments& args) {
  HistogramRequest& r = args.request;
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  CheckSequenceFlags({r.input}, r.frames, r.chunk);
  return r;
}

struct FarmArguments {
  RenderArguments render;
  std::vector<const CLI::Option*> render_options;  // given to every task's render as they are
  int tasks = 1;
  std::string work = "qz-farm";
  bool submit = false;
  int timeout = 86400;
};

void AddFarmOptions(CLI::App& slurm, FarmArguments& args) {
  AddRenderOptions(slurm, args.render);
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

// Every task's render, and with an automatic threshold over the sequence every histogram task
// too, gets the options given, as given: the histogram tasks those that `histogram` also takes
// (the input, frames, channel and how frames are read), but its output.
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
#endif

struct ValidateArguments {
  qz::validator::Options options;
  bool json = false;
  bool list = false;
};

void AddValidateOptions(CLI::App& validate, ValidateArguments& args) {
  AddPluginOption(validate, args.options.plugin);
  validate.add_option("--seed", args.options.seed, "makes the random checks replayable")
      ->capture_default_str();
  validate.add_option("--only", args.options.only, "run the checks whose names match this regex");
  validate.add_flag("--json", args.json, "print the results as one JSON document");
  validate.add_flag("--list", args.list, "list the checks and what each does, running none");
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& err) {
  CLI::App app("QZ Threshold outside the host: renders images and sequences through the effect",
               "qz-threshold");
  app.require_subcommand(1);
  const std::string plugin = qz::minihost::Module::DefaultPath();
#ifdef QZ_RENDER_COMMAND
  RenderArguments render_args;
  render_args.request.plugin = plugin;
  CLI::App* render = app.add_subcommand("render", "render an image or a sequence");
  AddRenderOptions(*render, render_args);
  render->add_option("--chunk", render_args.chunk,
                     "render only the K-th of N equal parts of --frames, K/N with K from 1");
  render->add_option("--histograms", render_args.request.histograms,
                     "the parts of qz-threshold histogram that together measure --frames: the "
                     "automatic threshold over the sequence, with no first pass");
  HistogramArguments histogram_args;
  CLI::App* histogram = app.add_subcommand(
      "histogram", "write the histogram of a chunk of frames, for render --histograms");
  AddHistogramOptions(*histogram, histogram_args);
  FarmArguments farm_args;
  farm_args.render.request.plugin = plugin;
  CLI::App* farm = app.add_subcommand("farm", "render a sequence on a render farm or cluster");
  farm->require_subcommand(1);
  CLI::App* slurm = farm->add_subcommand(
      "slurm", "write a Slurm batch script of job arrays that render the frames, or submit it");
  AddFarmOptions(*slurm, farm_args);
  PreviewArguments preview_args;
  preview_args.plugin = plugin;
  CLI::App* preview = app.add_subcommand("preview", "tune the effect live in a browser");
  AddPreviewOptions(*preview, preview_args);
#endif
  std::string info_plugin = plugin;
  CLI::App* info = app.add_subcommand("info", "show what the module tells its host");
  AddPluginOption(*info, info_plugin);
  ValidateArguments validate_args;
  validate_args.options.plugin = plugin;
  CLI::App* validate = app.add_subcommand("validate", "check the module as a host would");
  AddValidateOptions(*validate, validate_args);

  try {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
#ifdef QZ_RENDER_COMMAND
    if (render->parsed()) return Render(RenderRequestOf(render_args));
    if (preview->parsed()) return Preview(*preview, preview_args);
    if (histogram->parsed()) return WriteHistogram(HistogramRequestOf(histogram_args));
    if (slurm->parsed()) {
      const SlurmFarm slurm_farm = SlurmFarmOf(farm_args, *histogram);
      if (farm_args.submit)
        return SubmitSlurm(slurm_farm, std::chrono::seconds(farm_args.timeout));
      std::cout << SlurmScript(slurm_farm);
      return Status(ExitCode::kSuccess);
    }
#endif
    if (validate->parsed() && validate_args.list) return ListChecks(std::cout);
    if (validate->parsed())
      return RunValidate(validate_args.options, validate_args.json, std::cout);
    PrintInfo(info_plugin, std::cout);
    return Status(ExitCode::kSuccess);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, std::cout, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, std::cout, err);
  } catch (const CLI::ParseError& e) {
    err << "qz-threshold: " << e.what() << "\nRun 'qz-threshold --help' for the options.\n";
    return Status(ExitCode::kUsage);
  } catch (const UsageError& e) {
    err << "qz-threshold: " << e.what() << "\n";
    return Status(ExitCode::kUsage);
  } catch (const std::bad_alloc&) {
    err << "qz-threshold: out of memory\n";
    return Status(ExitCode::kFailure);
  } catch (const std::exception& e) {
    err << "qz-threshold: " << e.what() << "\n";
    return Status(ExitCode::kFailure);
  }
}

}  // namespace qz::cli
