// SPDX-License-Identifier: GPL-2.0-or-later
// Keyframe evaluation.
#include "ParamValue.h"

#include <cmath>
#include <stdexcept>

namespace qz::minihost {

// Refuses an empty list and equal or falling times up front, so that At can read the first key and
// search in order.
ParamValue ParamValue::Keyframed(std::vector<Keyframe> keys) {
  if (keys.empty()) throw std::invalid_argument("a keyframed value needs a key");
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i].time <= keys[i - 1].time)
      throw std::invalid_argument("keyframes must be in increasing time");
  ParamValue value;
  value.keys_ = std::move(keys);
  return value;
}

A_long ParamValue::At(A_long time, bool interpolate) const {
  if (time <= keys_.front().time) return keys_.front().value;
  for (size_t i = 1; i < keys_.size(); ++i) {
    const Keyframe& a = keys_[i - 1];
    const Keyframe& b = keys_[i];
    // A time exactly on a key moves on to the next pair, or past the loop, and so takes that key's
    // own value.
    if (time >= b.time) continue;
    if (!interpolate) return a.value;
    const double f = static_cast<double>(time - a.time) / (b.time - a.time);
    // Halves round away from zero: between 10 at time 0 and 20 at time 4, time 1 gives 12.5, so
    // 13.
    return static_cast<A_long>(std::lround(a.value + (static_cast<double>(b.value) - a.value) * f));
  }
  return keys_.back().value;
}

}  // namespace qz::minihost
