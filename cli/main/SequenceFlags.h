// SPDX-License-Identifier: GPL-2.0-or-later
// The rules between frame patterns, --frames and --chunk that the commands over image files
// share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "../frames/FrameChunk.h"
#include "../frames/FramePattern.h"

namespace qz::cli {

// The frame patterns of `paths` (two placeholders in one are refused) name the frames of
// --frames, which a chunk splits: without --frames there is neither. Throws UsageError.
void CheckSequenceFlags(const std::vector<std::string>& paths,
                        const std::optional<FrameRange>& frames,
                        const std::optional<FrameChunk>& chunk);

// With --frames, `path` (the command's `role`: "input", "output") numbers the frames: throws
// UsageError when it holds no frame pattern.
void CheckNumbersFrames(const std::string& role, const std::string& path);

}  // namespace qz::cli
