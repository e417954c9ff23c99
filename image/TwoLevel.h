// SPDX-License-Identifier: GPL-2.0-or-later
// What `--compression auto` looks at: whether rows hold a thresholded frame, every colour channel
// taking at most two values (alpha, which the effect copies, may take any).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FileHeader.h"

namespace qz::io {

// The bytes at the start of a band that encoders judge it by: enough rows to tell a thresholded
// band from another, little beside the band's encoding.
inline constexpr size_t kTwoLevelSample = size_t{16} << 10;

// Follows packed rows of one band (FileHeader's layout) as an encoder sees them. A two-level band
// deflates to almost nothing at any level, so the encoder spends its best level on it; any other
// band is deflated at a fast level, which costs a few times less on it and loses little.
class TwoLevelCheck {
 public:
  // With `alpha`, alpha is held to two values too.
  explicit TwoLevelCheck(const FileHeader& header, bool alpha = false);

  // Takes `pixels` pixels of interleaved samples; returns whether every colour channel has taken
  // at most two values in all the samples taken since construction or Reset. Once false, false
  // until Reset, and the samples are no longer looked at.
  bool Take(const uint8_t* samples, size_t pixels);
  bool two_level() const { return two_level_; }
  void Reset();

 private:
  template <typename T>
  bool TakeOf(const uint8_t* samples, size_t pixels);

  size_t channels_, colours_, sample_bytes_;
  bool two_level_ = true;
  // Per colour channel: how many values it has shown (0 to 2) and those values, as bits.
  std::vector<uint8_t> seen_;
  std::vector<uint32_t> first_, second_;
};

}  // namespace qz::io
