// qz-threshold: the QZ Threshold effect outside the host application. `render` runs it on images
// and image sequences exactly as the host would (where the build has image files); `info` shows
// what the module tells its host; `validate` checks the module.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "../minihost/Module.h"
#include "InfoCommand.h"
#include "ToolError.h"
#include "ValidateCommand.h"
#ifdef QZ_RENDER_COMMAND
#include "RenderCommand.h"
#endif

namespace {

// Status 2 means that the command line was wrong; status 1 means that a well-formed command failed
// while running.
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

// default_str changes only the help text. The real default is whatever `plugin` holds before
// parsing, so main must fill it in first.
void AddPluginOption(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin, "the effect module to load")
      ->default_str("the module beside this program");
}

#ifdef QZ_RENDER_COMMAND
// An option taking one of the names in `choices` (listed in order), the first being the default.
template <typename T>
void AddChoice(CLI::App& command, const std::string& flag, T& value,
               const std::vector<std::pair<std::string, T>>& choices, const std::string& help) {
  // The first name is only shown as the default; nothing here assigns it. A `value` that starts
  // out as something else would make the help wrong, so the order of `choices` must agree with the
  // initial value in the request.
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  std::string shown;
  // Builds the help text, such as "smart|classic".
  for (const std::string& name : names) shown += (shown.empty() ? "" : "|") + name;
  command
      .add_option_function<std::string>(
          flag,
          [&value, choices](const std::string& name) {
            // The callback runs during parsing, after AddChoice has returned. It therefore holds
            // its own copy of `choices`, which callers pass as a temporary, and a reference to
            // `value`, which must still be alive. IsMember has refused unknown names by then, so
            // one entry matches.
            for (const auto& choice : choices)
              if (choice.first == name) value = choice.second;
          },
          help)
      ->check(CLI::IsMember(names))
      ->option_text(shown + " (default " + names.front() + ")");
}

// The slider and range options are kept as text here while parsing, since each can take more than
// one form; Finish turns them into the request's values.
struct RenderArguments {
  RenderRequest request;
  std::string threshold = "0.5", blend = "0", frames;
};

// Binds each option to a field of `args` by reference, so `args` must stay in place until parsing
// is over. Limits that concern one option alone are checked by the parser.
void AddRenderOptions(CLI::App& render, RenderArguments& args) {
  RenderRequest& r = args.request;
  render.add_option("IN", r.input, "the input image, or a pattern such as in.####.exr")
      ->required();
  render.add_option("-o,--output", r.output, "the output image, or a pattern such as out.%04d.png")
      ->required();
  render.add_option("--threshold", args.threshold, "0 to 1, or a ramp A:B across the frames")
      ->capture_default_str();
  AddChoice(render, "--channel", r.channel,
            {{"luminance", CHANNEL_LUMINANCE},
             {"rgb", CHANNEL_RGB},
             {"saturation", CHANNEL_SATURATION},
             {"alpha", CHANNEL_ALPHA}},
            "the measure compared with the threshold");
  render.add_flag("--invert", r.invert, "swap the two result values");
  render.add_option("--blend", args.blend, "blend with the original, 0 to 1 or 0% to 100%")
      ->capture_default_str();
  AddChoice(render, "--depth", r.depth,
            {{"auto", imageio::Depth::kAuto},
             {"8", imageio::Depth::k8},
             {"16", imageio::Depth::k16},
             {"32", imageio::Depth::k32}},
            "the depth rendered at; auto follows the file");
  AddChoice(render, "--compression", r.compression,
            {{"auto", imageio::Compression::kAuto},
             {"fast", imageio::Compression::kFast},
             {"small", imageio::Compression::kSmall},
             {"none", imageio::Compression::kNone}},
            "output size against speed: auto suits two-level frames, fast writes sooner, small "
            "spends more time for smaller files, none stores without compressing");
  render.add_option("--max-pixels", r.max_pixels, "refuse input frames with more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  render.add_option("--subimage", r.subimage,
                    "the page (TIFF) or part (EXR) of an input holding several, from 0")
      ->check(CLI::NonNegativeNumber);
  AddChoice(render, "--render", r.path,
            {{"smart", minihost::RenderPath::kSmart}, {"classic", minihost::RenderPath::kClassic}},
            "the host's rendering path");
  // Zero is allowed here and has a meaning of its own, whereas --jobs below starts at 1.
  render.add_option("--threads", r.threads, "iteration threads; 0 for every hardware thread")
      ->check(CLI::Range(0, 1024))
      ->capture_default_str();
  render.add_option("--frames", args.frames, "the frame range FIRST-LAST of a sequence");
  render.add_option("--jobs", r.jobs, "frames rendered at once")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  AddPluginOption(render, r.plugin);
}

// Must run after parsing, when the texts hold what the user gave. It is called inside main's try
// block, so a UsageError from ParseFrameRange ends with status 2 like any other mistake on the
// command line.
RenderRequest Finish(RenderArguments& args) {
  RenderRequest& r = args.request;
  r.threshold = ParseSlider("--threshold", args.threshold, false);
  r.blend = ParseSlider("--blend", args.blend, true);
  // Without --frames the request's range is left as it was, which keeps "not given" distinct from
  // a given range.
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  return r;
}
#endif

// Filled in by the parser; `json` stays apart from the options because it affects how results are
// printed and is passed to RunValidate separately.
struct ValidateArguments {
  validator::Options options;
  bool json = false;
};

void AddValidateOptions(CLI::App& validate, ValidateArguments& args) {
  AddPluginOption(validate, args.options.plugin);
  validate.add_option("--seed", args.options.seed, "makes the random checks replayable")
      ->capture_default_str();
  validate.add_option("--only", args.options.only, "run the checks whose names match this regex");
  validate.add_flag("--json", args.json, "print the results as one JSON document");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("QZ Threshold outside the host: renders images and sequences through the effect",
               "qz-threshold");
  // Exactly one subcommand must be given, which the dispatch after parsing relies on.
  app.require_subcommand(1);
  const std::string plugin = minihost::Module::DefaultPath();
#ifdef QZ_RENDER_COMMAND
  RenderArguments render_args;
  // Set before the options are parsed, so that --plugin replaces it only when given. Each
  // subcommand has its own copy of the path.
  render_args.request.plugin = plugin;
  CLI::App* render = app.add_subcommand("render", "render an image or a sequence");
  AddRenderOptions(*render, render_args);
#endif
  std::string info_plugin = plugin;
  CLI::App* info = app.add_subcommand("info", "show what the module tells its host");
  AddPluginOption(*info, info_plugin);
  ValidateArguments validate_args;
  validate_args.options.plugin = plugin;
  CLI::App* validate = app.add_subcommand("validate", "check the module as a host would");
  AddValidateOptions(*validate, validate_args);

  try {
    app.parse(argc, argv);
#ifdef QZ_RENDER_COMMAND
    // The command's return value becomes the exit status, so a run can end non-zero without
    // throwing.
    if (render->parsed()) return Render(Finish(render_args));
#endif
    if (validate->parsed())
      return RunValidate(validate_args.options, validate_args.json, std::cout);
    // Neither render nor validate was given, so the subcommand must be info. It has no status of
    // its own: it either prints and returns 0 or throws.
    PrintInfo(info_plugin, std::cout);
    return 0;
  } catch (const CLI::CallForHelp& e) {
    // Asking for help arrives as an exception derived from ParseError, so both help handlers must
    // stand before that one, or --help would be reported as a usage error. app.exit prints the
    // help and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Handled here rather than by app.exit, so that the status is 2 for each parse error instead
    // of the library's own code for it.
    std::fprintf(stderr, "qz-threshold: %s\nRun 'qz-threshold --help' for the options.\n",
                 e.what());
    return kUsageStatus;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qz-threshold: %s\n", e.what());
    return kUsageStatus;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, to print a readable message in place of the
    // library's what() text.
    std::fprintf(stderr, "qz-threshold: out of memory\n");
    return kFailureStatus;
  } catch (const std::exception& e) {
    // ToolError and other failures that name their file in the message end here.
    std::fprintf(stderr, "qz-threshold: %s\n", e.what());
    return kFailureStatus;
  }
}
