// SPDX-License-Identifier: GPL-2.0-or-later
// The K-th of N contiguous chunks of a frame range.
#include "FrameChunk.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "../../support/ToolError.h"

namespace qz::cli {

namespace {

// Succeeds only when the whole text is one int of at least 1, so an empty string, "0", "2x" and a
// number too large for int all fail. `value` may already have changed when this returns false.
bool ParseCount(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 1;
}

}  // namespace

std::string FramesText(const FrameRange& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

FrameChunk ParseFrameChunk(std::string_view text) {
  const size_t slash = text.find('/');
  FrameChunk chunk;
  // The test for a missing slash must come first: the halves mean nothing without one. A second
  // slash, as in "2/8/9", fails because "8/9" is not wholly a number.
  if (slash == std::string_view::npos || !ParseCount(text.substr(0, slash), chunk.index) ||
      !ParseCount(text.substr(slash + 1), chunk.count) || chunk.index > chunk.count)
    throw UsageError("--chunk: '" + std::string(text) +
                     "' is not a chunk; give K/N with K from 1 to N, such as 2/8");
  return chunk;
}

std::optional<FrameRange> FramesOfChunk(const FrameRange& range, const FrameChunk& chunk) {
  // In 64 bits, and as quotient and remainder, so that no product can overflow.
  const int64_t frames = int64_t{range.last} - range.first + 1;
  const int64_t size = frames / chunk.count, longer = frames % chunk.count;
  const int64_t before = chunk.index - 1;
  // Each earlier chunk adds `size` frames, and the first `longer` of them one more. For 1-10 in 4
  // chunks, size is 2 and longer is 2; chunk 3 starts at 2 * 2 + 2 = 6 and has 2 frames, giving
  // 7-8.
  const int64_t start = before * size + std::min(before, longer);
  const int64_t length = size + (before < longer ? 1 : 0);
  if (length == 0) return std::nullopt;
  using Frame = decltype(range.first);
  return FrameRange{static_cast<Frame>(range.first + start),
                    static_cast<Frame>(range.first + start + length - 1)};
}

}  // namespace qz::cli
