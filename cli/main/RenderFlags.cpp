/*
 * Declares render's flags on a CLI11 command and turns the parsed result into a checked
 * RenderRequest. Parsing writes plain values straight into the request and leaves the threshold,
 * blend, frames, chunk and automatic range as text. RenderRequestOf reads that text only when the
 * command's action runs, after parsing has ended. AddRenderFlags also serves farm slurm, so a flag
 * added there reaches both commands.
 */
#include "RenderFlags.h"

#include <memory>
#include <utility>

#include "../../support/ToolError.h"
#include "Command.h"
#include "ImageFlags.h"

namespace qz::cli {

// Options refer to fields of args, which must outlive parsing. capture_default_str copies a
// field's present value into the help, so defaults have to be set before this call.
void AddRenderFlags(CLI::App& render, RenderArguments& args) {
  RenderRequest& r = args.request;
  AddInputFlag(render, r.input);
  render.add_option("-o,--output", r.output, "the output image, or a pattern such as out.%04d.png")
      ->required();
  // Kept as text because one flag takes three forms: a number, a ramp such as 0.2:0.8, or an
  // automatic method.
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
  AddChannelFlag(render, r.channel);
  render.add_flag("--invert", r.invert, "swap the two result values");
  render.add_option("--blend", args.blend, "blend with the original, 0 to 1 or 0% to 100%")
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
  render.add_option("--frames", args.frames, "the frame range FIRST-LAST of a sequence");
  render.add_option("--jobs", r.jobs, "frames rendered at once")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  AddPluginFlag(render, r.plugin);
}

// Fills args.request in place and returns a copy. The first broken rule throws, so the order of
// the steps decides which flag a user with several mistakes hears about.
RenderRequest RenderRequestOf(RenderArguments& args) {
  RenderRequest& r = args.request;
  // Tried before the slider: auto:triangle sets auto_threshold and skips ParseSlider, while the
  // default 0.5 leaves it unset and is parsed as a number.
  r.auto_threshold = ParseAutoThreshold(args.threshold);
  if (!r.auto_threshold) r.threshold = ParseSlider("--threshold", args.threshold, false);
  if (!args.auto_over.empty()) r.auto_over = ParseAutoOver(args.auto_over);
  // Both flags describe an automatic choice, so either one given with a fixed threshold is refused
  // instead of being silently ignored.
  for (const auto& [flag, given] : {std::pair{"--auto-over", !args.auto_over.empty()},
                                    std::pair{"--report", !r.report.empty()}})
    if (given && !r.auto_threshold)
      throw UsageError(std::string(flag) + ": needs an automatic --threshold (auto, auto:METHOD)");
  r.blend = ParseSlider("--blend", args.blend, true);
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  // Covers the output as well as the input, so a pattern in either needs --frames.
  CheckSequenceFlags({r.input, r.output}, r.frames, r.chunk);
  if (!r.frames) {
    for (const auto& [flag, slider] : {std::pair{"--threshold", &r.threshold},
                                       std::pair{"--blend", &r.blend}})
      if (slider->ramp) throw UsageError(std::string(flag) + ": a ramp A:B needs --frames");
  } else {
    // Only the output must number the frames, or they would all be written to one file; an input
    // without a pattern passes.
    CheckNumbersFrames("output", r.output);
  }
  // With --threshold auto --frames 1-100 this is true; adding --auto-over window:5 makes it false,
  // and --histograms is then refused below.
  const bool over_sequence = r.auto_over ? r.auto_over->kind == AutoOver::kSequence
                                         : r.frames.has_value();
  if (!r.histograms.empty() && (!r.auto_threshold || !over_sequence))
    throw UsageError(
        "--histograms: they give the threshold over a sequence; give --threshold auto[:METHOD] "
        "with --frames (and --auto-over sequence, the default)");
  return r;
}

// The action holds a shared pointer to the arguments, which keeps the fields bound to the options
// alive after this function returns.
Command AddRenderCommand(CLI::App& tool, const std::string& plugin) {
  CLI::App* render = tool.add_subcommand("render", "render an image or a sequence");
  auto args = std::make_shared<RenderArguments>();
  // The module used unless --plugin overwrites it.
  args->request.plugin = plugin;
  AddRenderFlags(*render, *args);
  // This flag and --histograms are added here and not in AddRenderFlags, so farm slurm does not
  // offer them: it splits the frames among its tasks and plans the histograms itself.
  render->add_option("--chunk", args->chunk,
                     "render only the K-th of N equal parts of --frames, K/N with K from 1");
  render->add_option("--histograms", args->request.histograms,
                     "the parts of qz-threshold histogram that together measure --frames: the "
                     "automatic threshold over the sequence, with no first pass");
  return {render, [args] { return Render(RenderRequestOf(*args)); }};
}

}  // namespace qz::cli
