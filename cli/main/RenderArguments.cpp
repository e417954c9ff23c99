// SPDX-License-Identifier: GPL-2.0-or-later
// render's flags converted to the render's request, with the rules between them.
#include "RenderArguments.h"

#include <utility>

#include "../../support/ToolError.h"
#include "SequenceFlags.h"

namespace qz::cli {

// Parses the text flags into the request inside args and checks each rule between them once the
// values it needs are set, so the first broken one throws. The caller gets a copy, while
// args.request keeps the parsed values as well.
RenderRequest RenderRequestOf(RenderArguments& args) {
  RenderRequest& r = args.request;
  r.auto_threshold = ParseAutoThreshold(args.threshold);
  if (!r.auto_threshold) r.threshold = ParseSlider("--threshold", args.threshold, false);
  if (!args.auto_over.empty()) r.auto_over = ParseAutoOver(args.auto_over);
  // Both flags count as given when their text is not empty.
  for (const auto& [flag, given] : {std::pair{"--auto-over", !args.auto_over.empty()},
                                    std::pair{"--report", !r.report.empty()}})
    if (given && !r.auto_threshold)
      throw UsageError(std::string(flag) + ": needs an automatic --threshold (auto, auto:METHOD)");
  r.blend = ParseSlider("--blend", args.blend, true);
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  CheckSequenceFlags({r.input, r.output}, r.frames, r.chunk);
  if (!r.frames) {
    // An automatic threshold leaves r.threshold unparsed above, so here it still holds what the
    // request began with.
    for (const auto& [flag, slider] : {std::pair{"--threshold", &r.threshold},
                                       std::pair{"--blend", &r.blend}})
      if (slider->ramp) throw UsageError(std::string(flag) + ": a ramp A:B needs --frames");
  } else {
    // Only the output must hold a pattern here; an input without one passes.
    CheckNumbersFrames("output", r.output);
  }
  // Without --auto-over, --frames decides: auto with --frames 1-100 measures over the sequence,
  // auto alone does not.
  const bool over_sequence = r.auto_over ? r.auto_over->kind == AutoOver::kSequence
                                         : r.frames.has_value();
  if (!r.histograms.empty() && (!r.auto_threshold || !over_sequence))
    throw UsageError(
        "--histograms: they give the threshold over a sequence; give --threshold auto[:METHOD] "
        "with --frames (and --auto-over sequence, the default)");
  return r;
}

}  // namespace qz::cli
