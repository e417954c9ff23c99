// SPDX-License-Identifier: GPL-2.0-or-later
// Frame patterns in file names ("shot.####.png" or "shot.%04d.png") and frame ranges ("1-48").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::cli {

// The most frames one run renders; a range beyond it is a usage error.
inline constexpr int64_t kMaxFrames = 10'000'000;

struct FrameRange {
  int64_t first = 0;
  int64_t last = 0;  // first <= last, and last - first < kMaxFrames
  int64_t count() const { return last - first + 1; }
};

// Parses "A-B" (0 <= A <= B, numbers of up to 64 bits, at most kMaxFrames frames) or a single
// frame "N"; throws UsageError naming --frames.
FrameRange ParseFrameRange(std::string_view text);

// A path with one frame number placeholder: a run of '#' (as many digits as marks) or "%d" /
// "%0Nd". The path itself is never used as a format string.
class FramePattern {
 public:
  // The pattern in `path`, or none when it holds no placeholder. Throws UsageError for a path
  // with more than one.
  static std::optional<FramePattern> Find(const std::string& path);

  // The path of frame n, its number zero-padded to the placeholder's width.
  std::string PathOf(int64_t frame) const;
  // The frame whose path is `path` (PathOf(frame) == path), or none when it is no frame's. In
  // constant memory, so that a path can be checked against every frame of a range at once.
  std::optional<int64_t> FrameOf(std::string_view path) const;

  // What comes before the placeholder, and the same pattern with another: for matching paths
  // whose folders are resolved.
  const std::string& prefix() const { return prefix_; }
  const std::string& suffix() const { return suffix_; }
  FramePattern WithPrefix(std::string prefix) const;

 private:
  std::string prefix_, suffix_;
  int width_ = 0;
};

}  // namespace qz::cli
