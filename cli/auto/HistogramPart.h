// SPDX-License-Identifier: GPL-2.0-or-later
// Histogram parts: the measure's histogram of one chunk of a sequence as `qz-threshold histogram`
// writes it, and the merge of all the parts by `render --histograms`, so that tasks on many
// machines choose the one threshold that a single machine would choose for the whole sequence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../frames/FramePattern.h"
#include "MeasureHistogram.h"

namespace qz::cli {

struct HistogramPart {
  FrameRange sequence;               // the whole range that the chunks split
  std::optional<FrameRange> frames;  // the frames measured; none for an empty chunk
  MeasureHistogram histogram;        // of those frames; unused for an empty chunk
};

// Writes `part` as JSON, {"sequence": {"first", "last"}, "frames": {"first", "last"},
// "histogram": ...}, with null frames and histogram for an empty chunk, through a temporary file
// beside `path` renamed into place, so that a reader never sees half a part. Throws ToolError
// naming the file.
void WriteHistogramPart(const std::string& path, const HistogramPart& part);

// The most bytes a part may have: one of 16-bit frames, 32769 counts of up to 20 digits, is under
// 700 KB. A larger file is refused before it is read.
inline constexpr uint64_t kMaxHistogramPartBytes = uint64_t{1} << 20;

// The parts that `given` names, in its order: a file as it is, a folder as every `.json` file in
// it, by name (so that a farm's tasks hand the parts over as one word, however many there are).
// Throws ToolError naming a folder that cannot be read.
std::vector<std::string> HistogramPartPaths(const std::vector<std::string>& given);

// The histogram of the whole `sequence` from the parts in `paths`. Every part must be of that
// sequence and of `channel`, at one depth, and together they must measure every frame of it
// exactly once: a missing, repeated or foreign part would choose another threshold than the one
// of the whole sequence. A part must be at most kMaxHistogramPartBytes, its "frames" in its
// histogram must be the count of its range, and it may count no more measures than that many
// frames of `max_pixels` pixels hold (three a pixel for RGB); the parts' counts are added with
// their sums checked. Throws ToolError naming the file and what is wrong.
MeasureHistogram MergeHistogramParts(const std::vector<std::string>& paths,
                                     const FrameRange& sequence, qz::effect::Channel channel,
                                     uint64_t max_pixels);

}  // namespace qz::cli
