// qz-threshold render: one image, or a sequence of frames, through the effect as the host would
// render it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../minihost/Host.h"
#include "../params/ChannelMode.h"
#include "AutoThreshold.h"
#include "FileRoles.h"
#include "FrameChunk.h"
#include "FramePattern.h"
#include "SliderArgument.h"
#include "io/Image.h"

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
  ChannelMode channel = CHANNEL_LUMINANCE;
  bool invert = false;
  imageio::Depth depth = imageio::Depth::kAuto;
  imageio::Compression compression = imageio::Compression::kAuto;
  uint64_t max_pixels = imageio::kDefaultMaxPixels;  // larger input frames are refused
  int subimage = -1;  // the page or part of a multi-subimage input; -1: inputs must have one
  minihost::RenderPath path = minihost::RenderPath::kSmart;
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
