// SPDX-License-Identifier: GPL-2.0-or-later
// --chunk K/N: the K-th of N equal, contiguous parts of a frame range, the way a farm manager or
// a cluster scheduler splits one sequence among tasks that each know only their own index.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "FramePattern.h"

namespace qz::cli {

struct FrameChunk {
  int index = 1;  // K, counted from 1
  int count = 1;  // N
  std::string Name() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// "FIRST-LAST", as --frames takes it.
std::string FramesText(const FrameRange& range);

// Parses "K/N" with 1 <= K <= N; throws UsageError naming --chunk.
FrameChunk ParseFrameChunk(std::string_view text);

// The frames of `chunk` within `range`, or none when the chunk is empty (N larger than the
// range). The first (frames mod N) chunks have one frame more than the others, so the N chunks
// cover the range in order, every frame exactly once.
std::optional<FrameRange> FramesOfChunk(const FrameRange& range, const FrameChunk& chunk);

}  // namespace qz::cli
