// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold histogram: the measure's histogram of one chunk of a sequence written as a part,
// the map stage of a farm render whose threshold is chosen over the whole sequence.
#pragma once

#include <optional>
#include <string>

#include "../../effect/Description.h"
#include "../frames/FrameChunk.h"
#include "../../image/Image.h"

namespace qz::cli {

// A histogram's flags; a pattern and a chunk have --frames, as the command line checks.
struct HistogramRequest {
  std::string input;   // a file, or a pattern with frames
  std::string output;  // the part's JSON file
  qz::effect::Channel channel = qz::effect::kChannelParam.default_value;
  io::ReadOptions read;  // the depth, size bound and subimage, as render reads the frames
  std::optional<FrameRange> frames;  // the whole sequence; none for a still image
  std::optional<FrameChunk> chunk;   // measures only this part of `frames`
};

// Measures every frame of the chunk (of all of `frames` without one) as the effect's kernels
// measure it at the frame's depth, and writes the part (see HistogramPart.h); an empty chunk
// writes a part that measures nothing. Returns 0. Throws UsageError or ToolError naming the flag,
// file or frame at fault (a part that would replace one of its frames among them), before
// writing anything.
int WriteHistogram(const HistogramRequest& request);

}  // namespace qz::cli
