// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold render: one image, or a sequence of frames, through the effect as the host would
// render it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../../minihost/Host.h"
#include "../../effect/Description.h"
#include "../auto/AutoThreshold.h"
#include "../frames/FileRoles.h"
#include "../frames/FrameChunk.h"
#include "../frames/FramePattern.h"
#include "../frames/SliderArgument.h"
#include "../../image/Image.h"

namespace qz::cli {

// A render's flags. They agree with each other as the command line's conversion checks (a
// sequence has --frames and an output pattern, ramps and chunks have a sequence, --auto-over,
// --report and --histograms an automatic threshold that they suit): Render assumes it.
struct RenderRequest {
  std::string input, output;  // file paths; with frames, patterns
  std::string plugin;         // the module to load
  SliderArgument threshold{0.5, 0.5};
  std::optional<AutoThreshold> auto_threshold;  // chosen per frame instead of `threshold`
  std::optional<AutoOver> auto_over;  // by default per frame for an image, over a sequence
  std::string report;                 // where to write the thresholds chosen as JSON; or none
  std::vector<std::string> histograms;  // parts of the sequence's histogram (files, or folders of
                                        // them), for a threshold over the sequence without a
                                        // first pass
  SliderArgument blend{0, 0};
  qz::effect::Channel channel = qz::effect::kChannelParam.default_value;
  bool invert = false;
  io::Depth depth = io::Depth::kAuto;
  io::Compression compression = io::Compression::kAuto;
  uint64_t max_pixels = io::kDefaultMaxPixels;  // larger input frames are refused
  int subimage = -1;  // the page or part of a multi-subimage input; -1: inputs must have one
  qz::minihost::RenderPath path = qz::minihost::RenderPath::kSmart;
  int threads = 0;  // threads per frame; 0 shares the usable CPUs among the jobs
  int jobs = 1;     // frames rendered at once
  std::optional<FrameRange> frames;  // the whole sequence: ramps run across all of it
  std::optional<FrameChunk> chunk;   // renders only this part of `frames`
};

// Checks the request and every frame's files before rendering any (no file written may be one
// read or another written: see FileRoles), then renders; with an automatic threshold over windows
// or the sequence, a first pass reads every frame of the sequence first (a chunk's too, since a
// window or the sequence reaches past the chunk), unless `histograms` hold the sequence's
// histogram (checked to be whole, see HistogramPart.h). Prints the automatic threshold used on
// stdout, and writes the report once every frame is written. Returns the exit status: 0, or 130
// when interrupted (the frames in flight are finished and written, and no report). Throws
// UsageError or ToolError naming the flag, file or frame at fault; a frame that fails leaves no
// output file behind. An empty chunk renders nothing and succeeds. Threads the system cannot
// start mean fewer threads, said on stderr.
int Render(const RenderRequest& request);

// Adds the files a caller of CheckRender writes itself, to be checked with the render's.
using FilesOfCaller = std::function<void(FileRoles&)>;

// Every check Render makes before its first frame, rendering nothing: the request, every frame's
// files, the files that `more` adds checked with the render's (see FileRoles), and the module
// loaded and set up. Throws as Render does.
void CheckRender(const RenderRequest& request, const FilesOfCaller& more);

}  // namespace qz::cli
