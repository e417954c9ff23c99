// SPDX-License-Identifier: GPL-2.0-or-later
// ParamValue: a parameter's value over time, constant or keyframed.
#pragma once

#include <vector>

#include "../hostapi/aex/PF_Basic.h"

namespace qz::minihost {

struct Keyframe {
  A_long time;   // in the host's time units
  A_long value;  // raw: 16.16 for sliders, the entry for popups, 0 or 1 for checkboxes
};

class ParamValue {
 public:
  ParamValue(A_long constant = 0) : keys_{{0, constant}} {}  // NOLINT: a plain value converts
  // Keys in increasing time; at least one.
  static ParamValue Keyframed(std::vector<Keyframe> keys);

  // The value at `time`: linear between keys (rounded to the nearest) when interpolate, else
  // the last key at or before it; the first or last key outside their span.
  A_long At(A_long time, bool interpolate) const;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace qz::minihost
