// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's histogram panel draws: a frame's histogram of the chosen measure gathered into
// columns along the Threshold slider, the slider values of its Otsu and triangle levels, and how
// many measures lie outside 0 to 1.
#pragma once

#include <nlohmann/json.hpp>

#include "../auto/MeasureHistogram.h"

namespace qz::cli {

// The number of columns the slider's range is split into.
inline constexpr int kHistogramColumns = 256;

// {"columns": [kHistogramColumns counts], "otsu": mark, "triangle": mark, "outside": n,
// "total": n}, each mark {"value": t, "clamped": c}: c says that the method's level lies beyond
// the slider's reach, so that t, 1, is the nearest the slider comes.
// Column c counts the measures that a Threshold between c and c + 1 columns' worth of slider
// values would start to call white, so a mark at slider value t stands where the measures it
// splits meet; measures below 0 or above white are in no column. t is a slider value from 0 to
// 1 that reaches the level exactly. "outside" counts the measures below 0, above white, NaN or
// infinite (float frames only); "total" the measures in the histogram's bins.
nlohmann::json HistogramPanelJson(const MeasureHistogram& histogram);

}  // namespace qz::cli
