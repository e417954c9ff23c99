// SPDX-License-Identifier: GPL-2.0-or-later
// The effect's four controls and the frame, as the page sends them, and the `qz-threshold render`
// command line that renders the same thing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../effect/Description.h"
#include "../auto/AutoThreshold.h"
#include "../frames/FramePattern.h"
#include "../frames/SliderArgument.h"

namespace qz::cli {

struct PreviewSettings {
  SliderArgument threshold{0.5, 0.5};  // 0 to 1, or a ramp across the sequence
  std::optional<AutoThreshold> auto_threshold;  // chosen from the frames instead of `threshold`
  AutoOver over;                                // what the automatic threshold is chosen from
  qz::effect::Channel channel = qz::effect::kChannelParam.default_value;
  bool invert = false;
  double blend = 0;  // 0 to 1
  int64_t frame = 0;
};

// Reads the settings from named values ("threshold", "over", "channel", "invert", "blend",
// "frame"), as `value` gives them (nothing for a name not given, which keeps its default; the
// frame's default is the range's first). The threshold is a value, a ramp "A:B" for a sequence, or
// an automatic one as `render --threshold` takes it ("auto", "auto:triangle",
// "auto:percentile:P"), chosen over "over" as `--auto-over` takes it (by default per frame for an
// image, over a sequence). Throws UsageError naming the control for a value that is malformed or
// out of range: a threshold or blend outside 0 to 1 (blend also as 0% to 100%), a ramp for an
// image, a channel that is not one of luminance, rgb, saturation and alpha, invert not 0 or 1, a
// frame outside `frames`. `sequence` says whether the input is one.
PreviewSettings ParseSettings(const std::function<std::optional<std::string>(const char*)>& value,
                              const FrameRange& frames, bool sequence);

// The files and module that the preview renders, as the user named them and the command line
// checked them: the input is a pattern exactly when there are frames.
struct PreviewFiles {
  std::string input;                  // a file, or a pattern with frames
  std::optional<FrameRange> frames;   // for a sequence
  std::optional<std::string> plugin;  // given only when the user chose a module
};

// The words of the `qz-threshold render` command that renders what the preview shows with
// `settings`, from "render" on, into a file beside the input named after it ("in.png" gives
// "in-threshold.png"), every sequence frame for a sequence. Values are written so that they reach
// the host exactly as in the preview.
std::vector<std::string> RenderCommandWords(const PreviewFiles& files,
                                         const PreviewSettings& settings);
// Where that command writes: the output file, or pattern for a sequence.
std::string RenderOutput(const PreviewFiles& files);
// That command as one line for a POSIX shell, starting "qz-threshold", each word quoted.
std::string RenderCommandLine(const PreviewFiles& files, const PreviewSettings& settings);

}  // namespace qz::cli
