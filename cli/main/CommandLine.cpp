// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold's command line: every command's flags, each command's registered by one function
// (its flags' rules and their conversion to the command's request are in its Arguments file),
// the table the parsed command is run from, the exit status of each error, and the description
// of the commands that the manual page and the completions are written from. The one file that
// includes CLI11, whose inline code every including file would compile again.
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../effect/Description.h"
#include "../../minihost/PiplResource.h"
#include "../../support/QuotedName.h"
#include "../../support/ToolError.h"
#include "../commands/InfoCommand.h"
#include "../commands/ValidateCommand.h"
#include "../locate/ToolModules.h"
#include "../run/ExitCode.h"
#include "ProductVersion.h"
#ifdef QZ_IMAGE_COMMANDS
#include "../docs/CommandDoc.h"
#include "../docs/ManPage.h"
#include "../docs/ShellCompletions.h"
#include "../preview/PreviewCommand.h"
#include "../../image/Formats.h"
#include "../../image/OiioModule.h"
#include "FarmArguments.h"
#include "HistogramArguments.h"
#include "PreviewArguments.h"
#include "RenderArguments.h"
#endif

namespace qz::cli {
namespace {

#ifdef QZ_IMAGE_COMMANDS
// Tells the image library where its OpenImageIO module is: where the tool finds its modules.
void LocateImageModule() {
  const std::string name = io::kOiioModuleFileName;
  const std::optional<std::string> path = FindModule(name);
  io::SetOiioModulePath(path.value_or(""),
                        path ? "" : name + " not found (install the package " +
                                        io::kOiioPackageName + " for it): " + LookedFor(name));
}
#endif

// A command: the subcommand its flags are registered on, and what runs it once they are parsed
// (their conversion to its request, then the command), returning the exit status.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};

// The type names of values that are paths, which the completions complete as such.
constexpr char kFileValue[] = "FILE";
constexpr char kFolderValue[] = "DIR";
// The names of the values that several flags take.
constexpr char kFramesValue[] = "FIRST-LAST";
constexpr char kChunkValue[] = "K/N";

// --plugin: the module that `command` loads, found by FindModuleUnlessGiven when not given.
void AddPluginFlag(CLI::App& command, std::string& plugin) {
  const std::string module = qz::minihost::ModuleFileName("QZThreshold");
  command
      .add_option("--plugin", plugin,
                  "the effect module to load; by default the " + module +
                      " beside this program, else the one in " + kModuleFolderFromTool +
                      "/ from its folder")
      ->type_name(kFileValue)
      ->default_str(module);
}

// The module given by --plugin, else the one the tool finds (ToolModules.h) into `plugin`; run
// once `command` is parsed, before its module is loaded.
void FindModuleUnlessGiven(const CLI::App& command, std::string& plugin) {
  if (command.count("--plugin") == 0) plugin = EffectModulePath();
}

Command AddInfoCommand(CLI::App& tool) {
  CLI::App* info = tool.add_subcommand("info", "show what the module tells its host");
  auto module = std::make_shared<std::string>();
  AddPluginFlag(*info, *module);
  return {info, [info, module] {
            FindModuleUnlessGiven(*info, *module);
            PrintInfo(*module, std::cout);
            return Status(ExitCode::kSuccess);
          }};
}

struct ValidateArguments {
  qz::validator::Options options;
  bool json = false;
  bool list = false;
};

Command AddValidateCommand(CLI::App& tool) {
  CLI::App* validate = tool.add_subcommand("validate", "check the module as a host would");
  auto args = std::make_shared<ValidateArguments>();
  AddPluginFlag(*validate, args->options.plugin);
  validate->add_option("--seed", args->options.seed, "makes the random checks replayable")
      ->capture_default_str();
  validate
      ->add_option("--only", args->options.only, "run the checks whose names match this regex")
      ->type_name("REGEX");
  validate->add_flag("--json", args->json, "print the results as one JSON document");
  validate->add_flag("--list", args->list, "list the checks and what each does, running none");
  return {validate, [validate, args] {
            if (args->list) return ListChecks(std::cout);
            FindModuleUnlessGiven(*validate, args->options.plugin);
            return RunValidate(args->options, args->json, std::cout);
          }};
}

#ifdef QZ_IMAGE_COMMANDS
// The name of the validator that holds an option's words, for the description of its commands.
constexpr char kChoicesValidator[] = "choices";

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
      ->check(CLI::IsMember(names).description(shown), kChoicesValidator)
      ->default_str(names.front())
      ->option_text(shown + " (default " + names.front() + ")");
}

// The flags that the commands over image files share.
void AddInputFlag(CLI::App& command, std::string& input) {
  command.add_option("IN", input, "the input image, or a pattern such as in.####.exr")
      ->type_name(kFileValue)
      ->required();
}

void AddChannelFlag(CLI::App& command, qz::effect::Channel& channel) {
  std::vector<std::pair<std::string, qz::effect::Channel>> choices;
  for (const qz::effect::ChannelName& name : qz::effect::kChannelNames)
    choices.emplace_back(name.word, name.channel);
  AddChoice(command, "--channel", channel, choices, "the measure compared with the threshold");
}

void AddDepthFlag(CLI::App& command, io::Depth& depth, const std::string& help) {
  AddChoice(command, "--depth", depth,
            {{"auto", io::Depth::kAuto},
             {"8", io::Depth::k8},
             {"16", io::Depth::k16},
             {"32", io::Depth::k32}},
            help);
}

void AddReadLimits(CLI::App& command, uint64_t& max_pixels, int& subimage) {
  // PositiveNumber refuses 0, so 0 cannot be given to mean no limit. --subimage below does take 0,
  // its first page or part.
  command.add_option("--max-pixels", max_pixels, "refuse input frames with more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_option("--subimage", subimage,
                     "the page (TIFF) or part (EXR) of an input holding several, from 0")
      ->check(CLI::NonNegativeNumber);
}

// Every flag of render but --chunk and --histograms, which split a sequence among tasks: farm
// slurm takes these too.
void AddRenderFlags(CLI::App& render, RenderArguments& args) {
  RenderRequest& r = args.request;
  AddInputFlag(render, r.input);
  render.add_option("-o,--output", r.output, "the output image, or a pattern such as out.%04d.png")
      ->type_name(kFileValue)
      ->required();
  render
      .add_option("--threshold", args.threshold,
                  "the threshold from 0 to 1, a ramp A:B across the frames, or chosen from the "
                  "frame's histogram: auto (Otsu), auto:otsu, auto:triangle, auto:percentile:P")
      ->type_name("VALUE|auto[:METHOD]")
      ->capture_default_str();
  render
      .add_option("--auto-over", args.auto_over,
                  "what an automatic threshold is chosen from: each frame, the whole sequence, "
                  "or the median of the N frames centred on each (default frame for an image, "
                  "sequence for --frames)")
      ->type_name("frame|sequence|window:N");
  render
      .add_option("--report", r.report, "write the automatic thresholds chosen to this JSON file")
      ->type_name(kFileValue);
  AddChannelFlag(render, r.channel);
  render.add_flag("--invert", r.invert, "swap the two result values");
  render
      .add_option("--blend", args.blend,
                  "blend with the original, 0 to 1 or 0% to 100%, or a ramp A:B across the frames")
      ->type_name("VALUE|N%")
      ->capture_default_str();
  AddDepthFlag(render, r.depth, "the depth rendered at; auto follows the file");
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
  render.add_option("--frames", args.frames, "the frame range of a sequence")
      ->type_name(kFramesValue);
  render.add_option("--jobs", r.jobs, "frames rendered at once")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  AddPluginFlag(render, r.plugin);
}

Command AddRenderCommand(CLI::App& tool) {
  CLI::App* render = tool.add_subcommand("render", "render an image or a sequence");
  auto args = std::make_shared<RenderArguments>();
  AddRenderFlags(*render, *args);
  render
      ->add_option("--chunk", args->chunk,
                   "render only the K-th of N equal parts of --frames, K from 1")
      ->type_name(kChunkValue);
  render
      ->add_option("--histograms", args->request.histograms,
                   "the parts of qz-threshold histogram that together measure --frames: the "
                   "automatic threshold over the sequence, with no first pass")
      ->type_name(kFileValue);
  return {render, [render, args] {
            FindModuleUnlessGiven(*render, args->request.plugin);
            return Render(RenderRequestOf(*args));
          }};
}

Command AddHistogramCommand(CLI::App& tool) {
  CLI::App* histogram = tool.add_subcommand(
      "histogram", "write the histogram of a chunk of frames, for render --histograms");
  auto args = std::make_shared<HistogramArguments>();
  HistogramRequest& r = args->request;
  AddInputFlag(*histogram, r.input);
  histogram->add_option("-o,--output", r.output, "the part's JSON file, for render --histograms")
      ->type_name(kFileValue)
      ->required();
  histogram->add_option("--frames", args->frames, "the frame range of the sequence")
      ->type_name(kFramesValue);
  histogram
      ->add_option("--chunk", args->chunk,
                   "measure only the K-th of N equal parts of --frames, K from 1")
      ->type_name(kChunkValue);
  AddChannelFlag(*histogram, r.channel);
  AddDepthFlag(*histogram, r.read.depth, "the depth measured at; auto follows the file");
  AddReadLimits(*histogram, r.read.max_pixels, r.read.subimage);
  return {histogram, [args] { return WriteHistogram(HistogramRequestOf(*args)); }};
}

// The words that gave these options on the command line, in their order of definition, the
// positional ones last, after "--", so that a file name starting with '-' is read as a name.
std::vector<std::string> WordsOf(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> words, positional;
  for (const CLI::Option* option : options) {
    if (option->count() == 0) continue;
    if (option->get_items_expected() == 0) {
      words.push_back(option->get_name());
      continue;
    }
    for (const std::string& value : option->results()) {
      if (option->get_positional()) {
        positional.push_back(value);
      } else {
        words.push_back(option->get_name());
        words.push_back(value);
      }
    }
  }
  if (!positional.empty()) words.push_back("--");
  words.insert(words.end(), positional.begin(), positional.end());
  return words;
}

// farm slurm: render's flags, given to every task's render as they are, and those that
// `histogram` also takes (but its output) to every histogram task.
Command AddFarmCommand(CLI::App& tool, const CLI::App& histogram) {
  CLI::App* farm = tool.add_subcommand("farm", "render a sequence on a render farm or cluster");
  farm->require_subcommand(1);
  CLI::App* slurm = farm->add_subcommand(
      "slurm", "write a Slurm batch script of job arrays that render the frames, or submit it");
  auto args = std::make_shared<FarmArguments>();
  AddRenderFlags(*slurm, args->render);
  std::vector<const CLI::Option*> rendered, measured;
  for (const CLI::Option* option : slurm->get_options()) {
    if (option == slurm->get_help_ptr()) continue;
    rendered.push_back(option);
    if (option->get_name() != "--output" &&
        histogram.get_option_no_throw(option->get_name(option->get_positional())))
      measured.push_back(option);
  }
  slurm->get_option("--frames")->required();
  slurm->add_option("--tasks", args->tasks, "array tasks, each rendering one chunk of the frames")
      ->required()
      ->check(CLI::Range(1, 1000000));
  slurm
      ->add_option("--work", args->work,
                   "the folder of the script, its logs and histograms: yours alone (made 0700)")
      ->type_name(kFolderValue)
      ->capture_default_str();
  slurm->add_flag("--submit", args->submit,
                  "submit with sbatch, wait for the tasks and report those that failed");
  slurm->add_option("--timeout", args->timeout, "seconds that --submit waits for the tasks")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  return {slurm, [slurm, args, rendered, measured] {
            FindModuleUnlessGiven(*slurm, args->render.request.plugin);
            args->render_words = WordsOf(rendered);
            args->histogram_words = WordsOf(measured);
            return RunFarm(SlurmFarmOf(*args), *args);
          }};
}

// The preview finds the module itself when --plugin is not given: its "Copy command" names
// --plugin only when the user chose one.
Command AddPreviewCommand(CLI::App& tool) {
  CLI::App* preview = tool.add_subcommand("preview", "tune the effect live in a browser");
  auto args = std::make_shared<PreviewArguments>();
  AddInputFlag(*preview, args->input);
  preview->add_option("--frames", args->frames, "the frame range of a sequence")
      ->type_name(kFramesValue);
  preview->add_option("--port", args->port, "the port on 127.0.0.1; 0 for any free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  preview->add_flag("--open", args->open,
                    "open the page in the browser ($BROWSER, else xdg-open), through a file of "
                    "yours rather than with the token on its command line");
  AddPluginFlag(*preview, args->plugin);
  return {preview, [preview, args] {
            args->plugin_given = preview->count("--plugin") > 0;
            return Preview(PreviewFilesOf(*args), args->port, args->open);
          }};
}

// The words of an option's value, held by its choices validator, or none.
std::vector<std::string> ChoicesOf(CLI::Option& option) {
  std::string shown;
  try {
    shown = option.get_validator(kChoicesValidator)->get_description();
  } catch (const CLI::OptionNotFound&) {
    return {};
  }
  std::vector<std::string> words;
  for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = shown.find('|', start);
    words.push_back(shown.substr(start, end - start));
  }
  return words;
}

// The name of the option's value as defined: its type name without the descriptions of its
// checks, which CLI11 appends, each after a ':' (a name may hold ':' itself: auto[:METHOD]).
std::string ValueNameOf(CLI::Option& option) {
  std::string checks;
  for (int index = 0;; ++index) {
    try {
      const std::string check = option.get_validator(index)->get_description();
      if (!check.empty()) checks += ":" + check;
    } catch (const CLI::OptionNotFound&) {
      break;
    }
  }
  const std::string type = option.get_type_name();
  return type.substr(0, type.size() - checks.size());
}

FlagDoc FlagDocOf(CLI::Option& option) {
  FlagDoc flag;
  flag.positional = option.get_positional();
  if (flag.positional) flag.names.push_back(option.get_name(true));
  for (const std::string& name : option.get_snames()) flag.names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) flag.names.push_back("--" + name);
  flag.required = option.get_required();
  flag.repeats = option.get_expected_max() > 1;
  flag.help = option.get_description();
  if (option.get_items_expected_max() == 0) return flag;
  flag.default_value = option.get_default_str();
  flag.choices = ChoicesOf(option);
  flag.value_name = ValueNameOf(option);
  flag.value = !flag.choices.empty()                ? ValueKind::kChoice
               : flag.value_name == kFileValue   ? ValueKind::kFile
               : flag.value_name == kFolderValue ? ValueKind::kFolder
                                                 : ValueKind::kOther;
  if (flag.value == ValueKind::kChoice) {
    flag.value_name.clear();
    for (const std::string& word : flag.choices)
      flag.value_name += (flag.value_name.empty() ? "" : "|") + word;
  }
  return flag;
}

// The description of `command` and of the commands below it that --help lists, from their
// definitions.
CommandDoc DocOf(CLI::App& command, std::vector<std::string> words) {
  CommandDoc doc{words, command.get_description(), {}, {}};
  for (CLI::Option* option : command.get_options()) doc.flags.push_back(FlagDocOf(*option));
  for (CLI::App* sub : command.get_subcommands({})) {
    if (sub->get_group().empty()) continue;  // hidden
    std::vector<std::string> sub_words = words;
    sub_words.push_back(sub->get_name());
    doc.commands.push_back(DocOf(*sub, sub_words));
  }
  return doc;
}

// generate: the manual page or a shell's completions on stdout, written from the tool's own
// definitions; the build runs it, so it is left out of --help.
Command AddGenerateCommand(CLI::App& tool) {
  CLI::App* generate = tool.add_subcommand(
      "generate", "write the manual page or a shell's completions from these definitions");
  generate->group("");
  static const std::vector<std::pair<std::string, std::string (*)(const CommandDoc&)>> kWriters =
      {{"man", ManPage},
       {"complete-bash", BashCompletion},
       {"complete-zsh", ZshCompletion},
       {"complete-fish", FishCompletion}};
  auto what = std::make_shared<std::string>();
  std::vector<std::string> names;
  std::string shown;
  for (const auto& writer : kWriters) {
    names.push_back(writer.first);
    shown += (shown.empty() ? "" : "|") + writer.first;
  }
  generate->add_option("WHAT", *what, "what to write")
      ->type_name(shown)
      ->required()
      ->check(CLI::IsMember(names).description(""));
  return {generate, [&tool, what] {
            const CommandDoc doc = DocOf(tool, {tool.get_name()});
            for (const auto& [name, write] : kWriters)
              if (name == *what) std::cout << write(doc);
            if (!std::cout.flush()) throw ToolError("standard output: cannot write");
            return Status(ExitCode::kSuccess);
          }};
}
#endif

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& err) {
  CLI::App app(std::string(effect::kName) +
                   " outside the host: renders images and sequences through the effect",
               "qz-threshold");
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("qz-threshold ") + qz::version::kText,
                       "Print the version and exit");
  std::vector<Command> commands;
#ifdef QZ_IMAGE_COMMANDS
  commands.push_back(AddRenderCommand(app));
  commands.push_back(AddHistogramCommand(app));
  commands.push_back(AddFarmCommand(app, *commands.back().app));
  commands.push_back(AddPreviewCommand(app));
#endif
  commands.push_back(AddInfoCommand(app));
  commands.push_back(AddValidateCommand(app));
#ifdef QZ_IMAGE_COMMANDS
  commands.push_back(AddGenerateCommand(app));
#endif

  // Names are quoted where messages are made; a message that still holds a character that does
  // not print (a library's or the parser's, naming a file) is shown quoted whole, so that none
  // reaches the terminal raw.
  try {
#ifdef QZ_IMAGE_COMMANDS
    LocateImageModule();
#endif
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    // The tool requires one command, and CLI11 has parsed it.
    return std::find_if(commands.begin(), commands.end(),
                        [](const Command& command) { return command.app->parsed(); })
        ->run();
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e, std::cout, err);
  } catch (const CLI::ParseError& e) {
    err << "qz-threshold: " << QuotedName(e.what())
        << "\nRun 'qz-threshold --help' for the options.\n";
    return Status(ExitCode::kUsage);
  } catch (const UsageError& e) {
    err << "qz-threshold: " << QuotedName(e.what()) << "\n";
    return Status(ExitCode::kUsage);
  } catch (const std::bad_alloc&) {
    err << "qz-threshold: out of memory\n";
    return Status(ExitCode::kFailure);
  } catch (const std::exception& e) {
    err << "qz-threshold: " << QuotedName(e.what()) << "\n";
    return Status(ExitCode::kFailure);
  }
}

}  // namespace qz::cli
