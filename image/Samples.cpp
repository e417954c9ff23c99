// SPDX-License-Identifier: GPL-2.0-or-later
// The odd-code bits of 16-bit frames and the channel names of a frame.
#include "Samples.h"

#include <new>

#include "../support/QuotedName.h"
#include "../support/ToolError.h"

namespace qz::io {

OddCodes::OddCodes(int64_t width, int64_t height)
    : words_per_row_((static_cast<size_t>(width) * 4 + 63) / 64) {
  // calloc, not a vector: large blocks come as fresh zero pages that cost nothing until set.
  bits_.reset(static_cast<uint64_t*>(
      std::calloc(words_per_row_ * static_cast<size_t>(height), sizeof(uint64_t))));
  if (!bits_) throw std::bad_alloc();
}

ChannelLayout LayoutOfChannels(const std::vector<std::string>& channels, const std::string& path) {
  const auto find = [&](const char* name) {
    int found = -1;
    for (size_t i = 0; i < channels.size(); ++i)
      if (channels[i] == name) found = found < 0 ? static_cast<int>(i) : -2;
    return found;  // -1 missing, -2 repeated
  };
  const int y = find("Y"), r = find("R"), g = find("G"), b = find("B"), a = find("A");
  const size_t alpha = a >= 0 ? 1 : 0;
  if (a != -2) {
    if (y >= 0 && channels.size() == 1 + alpha) return {y, y, y, alpha ? a : -1};
    if (r >= 0 && g >= 0 && b >= 0 && channels.size() == 3 + alpha)
      return {r, g, b, alpha ? a : -1};
  }
  std::string names;
  for (const std::string& name : channels) names += (names.empty() ? "" : ", ") + name;
  throw ToolError(QuotedName(path) + ": has " + std::to_string(channels.size()) + " channels (" +
                  (names.empty() ? "none" : names) + "); qz-threshold reads Y, Y+A, RGB or RGBA");
}

}  // namespace qz::io
