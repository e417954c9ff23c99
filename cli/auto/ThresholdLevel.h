// SPDX-License-Identifier: GPL-2.0-or-later
// The threshold level a histogram suggests (Otsu, triangle, a percentile) and the slider value
// that makes the effect compare against exactly that level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MeasureHistogram.h"

namespace qz::cli {

// A level L of a histogram splits its bins: the bins below L hold the measures called below the
// threshold, the others the rest. L runs from 0 (nothing below) to the bin count (everything
// counted below). At 8-bit and 16-bit, L is the integer threshold the effect compares with.
//
// Otsu's and the triangle method see bins as wide as 8-bit's, so that a picture gets the same
// threshold at every depth: 8-bit's bins as they are, and at the other depths the histogram's
// bins gathered into the 256 levels an 8-bit file of the frame would hold. The level each finds
// is mapped back to the histogram's level where its bin starts, so it splits exactly the same
// measures. Every level the three methods return is one the slider reaches: at float, none above
// the bin that starts at white, where the measures above white are counted (see
// MeasureHistogram).

// Otsu's method as OpenCV's THRESH_OTSU computes it (in double precision, skipping a split where
// either side holds less than FLT_EPSILON of the total, keeping the first maximum of the
// between-class variance), plus one: OpenCV's threshold t makes white the values above t, our
// level the values at t + 1 and above. 0 for an empty histogram; one bin's worth when every
// measure is in one bin (OpenCV's 0).
size_t OtsuLevel(const MeasureHistogram& histogram);

// The triangle method as OpenCV's THRESH_TRIANGLE computes it (the line from the peak to the far
// end of the histogram, one bin past the last occupied bin, flipped when the long side is on the
// right), plus one, clamped to 0 .. bin count. 0 for an empty histogram.
size_t TriangleLevel(const MeasureHistogram& histogram);

// The smallest level below which at least `percent` (0 to 100) of the counted measures lie, on
// the histogram's own bins: 0 for 0, one past the largest occupied bin for 100 (at float, at most
// the bin that starts at white). 0 for an empty histogram.
size_t PercentileLevel(const MeasureHistogram& histogram, double percent);

// The slider's raw 16.16 value (0 to 65536) that reaches level `level` of `histogram`, with the
// effect's own conversions (t = value / 65536):
// - 8-bit and 16-bit: the smallest value whose integer threshold floor(t * F + 0.5) (F 256 or
//   32769) equals the level; every level from 0 to F is reached, and
//   effect::ToFixed(value / 65536.0) gives the value back.
// - Float: the smallest value whose float threshold (float)(t * 32769/32768), times 385.0f for
//   luminance, is at or above LevelValue(level), so every measure of the bins below the level is
//   below; 65536 when no slider value reaches it, 0 for an empty histogram. Measures of the bin at
//   the level that lie under that threshold are below too: the slider's steps are coarser than
//   fine bins.
int32_t SliderValueOfLevel(const MeasureHistogram& histogram, size_t level);

// The threshold the kernel compares with for a raw slider value, on the histogram's scale: the
// integer threshold at 8-bit and 16-bit, the float threshold (times 385 for luminance) for float.
double KernelThresholdOf(const MeasureHistogram& histogram, int32_t slider_value);

}  // namespace qz::cli
