// SPDX-License-Identifier: GPL-2.0-or-later
// MeasureHistogram: how often each value of the measure that the effect compares occurs in a
// frame or a range of frames, on the depth's own scale, mergeable across frames and machines.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "../../support/ThreadPool.h"
#include "../../minihost/World.h"
#include "../../effect/Description.h"

namespace qz::cli {

// Bins of each depth.
//
// 8-bit and 16-bit: one bin per integer level of the measure, 256 (0 to 255) and 32769 (0 to
// 32768), counting floor(m / 385) for luminance (m = 117 R + 204 G + 64 B) so that a pixel is
// below integer threshold T exactly when its bin is below T. 16-bit values above the host's
// white of 32768 are counted in the last bin.
//
// Float: 4096 bins of width 2^bin_exponent, bin i holding the finite measures m with
// floor(c / 2^bin_exponent) == bin_origin + i, m being what the float kernel compares (the
// luminance 117 R + 204 G + 64 B as the kernel computes it, white 385; saturation, alpha and
// each of R, G, B with white 1) and c that measure clamped to the slider's reach, 0 to white: a
// measure above white is counted at white, one below 0 at 0 (and each is also counted apart), so
// HDR highlights spend no bins where no slider value can split. The grid is a function of the
// finite measures' clamped minimum and maximum alone: the finest width 2^e (e >= -24, and no
// finer than 2^-40 of the largest magnitude) at which floor(max / 2^e) - floor(min / 2^e) < 4096;
// white is always a bin's start. Grids at different widths nest (a bin of width 2^e lies inside
// one bin of any width 2^(e+k)), so a merge re-bins both sides onto the grid of the merged
// minimum and maximum without loss: merging the histograms of any split of a sequence gives
// exactly the histogram of the whole, and no pass over the whole sequence is needed first. NaN
// and infinite measures are left out and counted.
//
// RGB pools the three channels: each pixel adds three measures.
struct MeasureHistogram {
  PF_PixelFormat format = PF_PixelFormat_ARGB32;  // the depth measured
  qz::effect::Channel channel = qz::effect::kChannelParam.default_value;
  std::vector<uint64_t> counts;  // 256, 32769 or 4096 bins
  uint64_t frames = 0;           // frames counted in

  // Float only; at integer depths they stay as they are here.
  int32_t bin_exponent = -24;  // bins are 2^bin_exponent wide
  int64_t bin_origin = 0;      // bin 0 starts at bin_origin * 2^bin_exponent
  double min = INFINITY;       // the finite measures' extremes, unclamped; +inf, -inf while none
  double max = -INFINITY;
  uint64_t non_finite = 0;     // NaN and infinite measures, left out of the bins
  uint64_t below_zero = 0;     // finite measures below 0
  uint64_t above_white = 0;    // finite measures above the measure's white (1, or 385)

  // Measures counted in the bins; and with those left out (non_finite), every measure taken. Both
  // fit in 64 bits in every histogram HistogramOf, Merge or HistogramFromJson gives.
  uint64_t Total() const;
  uint64_t Measures() const { return Total() + non_finite; }
  // The measure value where bin `level` starts (level == counts.size() is the end of the last
  // bin), on the scale above: the integer level itself at 8-bit and 16-bit, and
  // (bin_origin + level) * 2^bin_exponent for float, in the kernel's units.
  double LevelValue(size_t level) const;
};

// The histogram of one frame: every pixel of `world`, whatever its extent hint, measured as the
// kernel of `channel` at the world's depth would measure it; bands of rows spread over `pool`
// when given (the result is the same). Throws std::invalid_argument for a world of no known depth
// or a channel outside 1 to 4.
MeasureHistogram HistogramOf(const qz::minihost::World& world, qz::effect::Channel channel,
                             qz::support::ThreadPool* pool = nullptr);

// Adds `part` into `whole`; either may be empty (no frames). Throws std::invalid_argument when
// their depth or channel differ, std::overflow_error (leaving `whole` as it was) when a sum would
// not fit in 64 bits. The result equals the histogram of both parts' frames together.
void Merge(MeasureHistogram& whole, const MeasureHistogram& part);

// JSON: {"depth": "8"|"16"|"float", "channel": the channel's word (effect::kChannelNames),
// "frames", "counts": [...], and for float "bin_exponent", "bin_origin", "min", "max" (null when
// no finite measure), "non_finite", "below_zero", "above_white"}. HistogramFromJson checks every
// field (types, the bin count of the depth, a grid that holds min and max as HistogramOf would
// make it, counts whose sums fit in 64 bits) and throws std::invalid_argument saying what is
// wrong.
nlohmann::json ToJson(const MeasureHistogram& histogram);
MeasureHistogram HistogramFromJson(const nlohmann::json& json);

// "8", "16", "float".
const char* DepthName(PF_PixelFormat format);

}  // namespace qz::cli
