// SPDX-License-Identifier: GPL-2.0-or-later
// One instance of the frei0r filter: its frame size, its parameters, and the render of a frame
// through the effect core.
#pragma once

#include <cstdint>
#include <vector>

#include "Frei0rParameters.h"

namespace qz::frei0r {

class Filter {
 public:
  // Throws std::bad_alloc when the row it keeps cannot be had.
  Filter(unsigned width, unsigned height);

  Parameters& parameters() { return parameters_; }

  // Renders the width x height RGBA8888 frame `in` (rows of width * 4 bytes, as frei0r lays
  // frames out) into `out`, which may be the same frame or overlap it. The core blends with the
  // original, since frei0r hosts have no blend of their own.
  void Update(const uint32_t* in, uint32_t* out);

 private:
  // Row by row through a copy of each input row, in the order that reads every input row
  // before any output row is written over it.
  void UpdateOverlapping(const uint8_t* in, uint8_t* out);

  int64_t width_;
  int64_t height_;
  Parameters parameters_;
  std::vector<uint8_t> row_;  // one input row, for overlapping frames
};

}  // namespace qz::frei0r
