// SPDX-License-Identifier: GPL-2.0-or-later
// What every codec shares: the bits that restore 16-bit file codes the effect left unchanged
// (the codes' conversions to the host's range are support/Scale16.h's), and the
// channel names that make up a frame the effect can render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qz::io {

// One bit per sample of a frame (alpha, red, green, blue of each pixel), set where a 16-bit file
// held an odd code: bit 4 x + slot (0 alpha, 1 red, 2 green, 3 blue) of a row's words, from the
// lowest bit of the first word up. Rows start on their own words, so that threads filling
// different rows never share one. Its memory is committed only where bits are set: a frame whose
// data runs short costs little.
class OddCodes {
 public:
  OddCodes() = default;
  OddCodes(int64_t width, int64_t height);
  bool empty() const { return !bits_; }
  uint64_t* Row(int64_t y) { return bits_.get() + static_cast<size_t>(y) * words_per_row_; }
  const uint64_t* Row(int64_t y) const {
    return bits_.get() + static_cast<size_t>(y) * words_per_row_;
  }

 private:
  struct Free {
    void operator()(uint64_t* bits) const { std::free(bits); }
  };
  size_t words_per_row_ = 0;
  std::unique_ptr<uint64_t, Free> bits_;
};

// Which file channel feeds each of the frame's red, green, blue and alpha, by name: grey files
// feed all three colours from Y; a missing alpha is -1 (opaque).
struct ChannelLayout {
  int red = 0, green = 0, blue = 0, alpha = -1;
  bool grey() const { return red == green && green == blue; }
};
// The layout of `channels` ({Y}, {Y,A}, {R,G,B} or {R,G,B,A} in any order). Throws ToolError
// "PATH: has 2 channels (R, G); qz-threshold reads Y, Y+A, RGB or RGBA" for any other set.
ChannelLayout LayoutOfChannels(const std::vector<std::string>& channels, const std::string& path);

}  // namespace qz::io
