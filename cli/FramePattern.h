// Frame patterns in file names ("shot.####.png" or "shot.%04d.png") and frame ranges ("1-48").
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct FrameRange {
  int first = 0;
  int last = 0;
  int count() const { return last - first + 1; }
};

// Parses "A-B" (0 <= A <= B) or a single frame "N"; throws UsageError naming --frames.
FrameRange ParseFrameRange(std::string_view text);

// A path with one frame number placeholder: a run of '#' (as many digits as marks) or "%d" /
// "%0Nd". The path itself is never used as a format string.
class FramePattern {
 public:
  // The pattern in `path`, or none when it holds no placeholder. Throws UsageError for a path
  // with more than one.
  static std::optional<FramePattern> Find(const std::string& path);

  // The path of frame n, its number zero-padded to the placeholder's width.
  std::string PathOf(int frame) const;

 private:
  std::string prefix_, suffix_;
  int width_ = 0;
};
