// SPDX-License-Identifier: GPL-2.0-or-later
// The two-level check, sample by sample at each sample size, values compared by their bits.
#include "TwoLevel.h"

#include <algorithm>
#include <cstring>

namespace qz::io {

// Counts the leading channels to check in colours_: an alpha channel is left out only when it
// comes last and `alpha` is false. For R, G, B, A that makes channels_ 4 and colours_ 3, so a
// pixel still spans four samples while three are compared.
TwoLevelCheck::TwoLevelCheck(const FileHeader& header, bool alpha)
    : channels_(header.channels.size()),
      colours_(channels_ -
               (!alpha && !header.channels.empty() && header.channels.back() == "A" ? 1 : 0)),
      sample_bytes_(SampleBytes(header.type)),
      seen_(colours_),
      first_(colours_),
      second_(colours_) {}

void TwoLevelCheck::Reset() {
  two_level_ = true;
  // Only the counts are cleared; old values may stay in first_ and second_, since TakeOf compares
  // a slot only once seen_ says it is filled.
  std::fill(seen_.begin(), seen_.end(), uint8_t{0});
}

bool TwoLevelCheck::Take(const uint8_t* samples, size_t pixels) {
  if (!two_level_) return false;
  switch (sample_bytes_) {
    case 1: two_level_ = TakeOf<uint8_t>(samples, pixels); break;
    case 2: two_level_ = TakeOf<uint16_t>(samples, pixels); break;
    default: two_level_ = TakeOf<uint32_t>(samples, pixels); break;
  }
  return two_level_;
}

template <typename T>
bool TwoLevelCheck::TakeOf(const uint8_t* samples, size_t pixels) {
  for (size_t p = 0; p < pixels; ++p, samples += channels_ * sizeof(T))
    for (size_t c = 0; c < colours_; ++c) {
      T value;
      std::memcpy(&value, samples + c * sizeof(T), sizeof(T));
      const uint32_t v = value;
      if (seen_[c] > 0 && v == first_[c]) continue;
      if (seen_[c] > 1 && v == second_[c]) continue;
      // A third distinct value ends the check: 0, 255, 0, 7 in one channel fails at 7.
      if (seen_[c] == 2) return false;
      (seen_[c]++ == 0 ? first_[c] : second_[c]) = v;
    }
  return true;
}

}  // namespace qz::io
