// SPDX-License-Identifier: GPL-2.0-or-later
// The rules between frame patterns, --frames and --chunk, checked once for every command.
#include "SequenceFlags.h"

#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"

namespace qz::cli {

// Both checks look for a pattern with FramePattern::Find. The first refuses patterns or a chunk
// without --frames, and the second, which callers run only once --frames is set, refuses a path
// without a pattern.
void CheckSequenceFlags(const std::vector<std::string>& paths,
                        const std::optional<FrameRange>& frames,
                        const std::optional<FrameChunk>& chunk) {
  std::vector<std::optional<FramePattern>> patterns;
  // Runs before the early return so that a path with two placeholders is refused even when
  // --frames is given.
  for (const std::string& path : paths) patterns.push_back(FramePattern::Find(path));
  if (frames) return;
  if (chunk) throw UsageError("--chunk: needs the --frames FIRST-LAST that it splits");
  for (size_t i = 0; i < paths.size(); ++i)
    if (patterns[i])
      throw UsageError(QuotedName(paths[i]) + ": holds a frame pattern; give --frames FIRST-LAST");
}

void CheckNumbersFrames(const std::string& role, const std::string& path) {
  if (!FramePattern::Find(path))
    throw UsageError("--frames: the " + role + " " + QuotedName(path) +
                     " holds no frame pattern (#### or %04d) to number the frames");
}

}  // namespace qz::cli
