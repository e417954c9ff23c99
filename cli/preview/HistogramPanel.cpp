// SPDX-License-Identifier: GPL-2.0-or-later
// The histogram panel's columns, levels and counts outside 0 to 1, from a frame's histogram.
#include "HistogramPanel.h"

#include <algorithm>
#include <array>

#include "../auto/ThresholdLevel.h"

namespace qz::cli {

namespace {

// {"value": slider value, "clamped": whether the level lies past what the slider reaches}.
nlohmann::json Mark(const MeasureHistogram& histogram, size_t level) {
  const int32_t slider = SliderValueOfLevel(histogram, level);
  return {{"value", slider / 65536.0},
          {"clamped", KernelThresholdOf(histogram, slider) < histogram.LevelValue(level)}};
}

}  // namespace

nlohmann::json HistogramPanelJson(const MeasureHistogram& histogram) {
  // The kernel's threshold at each column's left edge, on the histogram's scale.
  std::array<double, kHistogramColumns + 1> edges;
  for (int c = 0; c <= kHistogramColumns; ++c)
    edges[c] = KernelThresholdOf(histogram, c * (65536 / kHistogramColumns));
  // Float bins count a measure below 0 at 0 and one above white in the bin that starts at white,
  // the last one occupied (see MeasureHistogram); the panel shows those as outside instead.
  std::vector<uint64_t> inside = histogram.counts;
  const auto last = std::find_if(inside.rbegin(), inside.rend(), [](uint64_t c) { return c; });
  if (last != inside.rend()) {
    inside.front() -= histogram.below_zero;
    *last -= histogram.above_white;
  }
  std::vector<uint64_t> columns(kHistogramColumns, 0);
  for (size_t bin = 0; bin < inside.size(); ++bin) {
    if (inside[bin] == 0) continue;
    const double value = histogram.LevelValue(bin);
    const auto column = std::upper_bound(edges.begin(), edges.end(), value) - edges.begin() - 1;
    // Float bins start at multiples of their width, so each lies wholly inside or outside.
    if (column >= 0 && column < kHistogramColumns) columns[column] += inside[bin];
  }
  return {
      {"columns", columns},
      {"otsu", Mark(histogram, OtsuLevel(histogram))},
      {"triangle", Mark(histogram, TriangleLevel(histogram))},
      {"outside", histogram.below_zero + histogram.above_white + histogram.non_finite},
      {"total", histogram.Total()},
  };
}

}  // namespace qz::cli
