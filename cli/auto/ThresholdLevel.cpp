// SPDX-License-Identifier: GPL-2.0-or-later
// Otsu's, the triangle and a percentile's level of a histogram, and the slider value that gives it.
#include "ThresholdLevel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

namespace qz::cli {

namespace {

constexpr int32_t kSliderOne = 65536;
// The effect's float threshold factor, 32769/32768, and its integer scales.
constexpr double kFloatThresholdFactor = 1.000030517578125;

double IntegerScaleOf(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB32 ? 256.0 : 32769.0;
}

// The histogram's levels where the methods' bins start, and the bin count last: 8-bit's own bins,
// as OpenCV's; at the other depths the 256 levels an 8-bit file of the frame would hold, bin k
// from the first level at or above (k - 1/2) / 255 of white. So a picture gets the same threshold
// at every depth: on finer bins a smooth peak spreads over many bins while a spike of whites stays
// in one and outweighs it (the triangle then took white for the peak), and a small frame leaves
// most bins empty.
std::vector<size_t> MethodBinStarts(const MeasureHistogram& histogram) {
  const size_t bins = histogram.counts.size();
  std::vector<size_t> starts{0};
  if (histogram.format == PF_PixelFormat_ARGB32) {
    for (size_t level = 1; level < bins; ++level) starts.push_back(level);
  } else {
    const double white = histogram.format == PF_PixelFormat_ARGB64  ? 32768.0
                         : histogram.channel == qz::effect::Channel::kLuminance ? 385.0
                                                                  : 1.0;
    size_t level = 0;
    for (int k = 1; k < 256; ++k) {
      while (level < bins && histogram.LevelValue(level) < (k - 0.5) / 255 * white) ++level;
      starts.push_back(level);
    }
  }
  starts.push_back(bins);
  return starts;
}

// The level `method` finds on the methods' bins, as the histogram's level where that bin starts,
// so that it splits exactly the same measures.
template <typename Method>
size_t LevelByMethod(const MeasureHistogram& histogram, Method method) {
  const std::vector<size_t> starts = MethodBinStarts(histogram);
  std::vector<uint64_t> bins(starts.size() - 1);
  for (size_t bin = 0; bin < bins.size(); ++bin)
    for (size_t level = starts[bin]; level < starts[bin + 1]; ++level)
      bins[bin] += histogram.counts[level];
  return starts[method(std::move(bins))];
}

// `level` lowered to the highest the slider reaches: at float, the bin that starts at white,
// where every measure at or above white is counted.
size_t WithinReach(const MeasureHistogram& histogram, size_t level) {
  if (histogram.format != PF_PixelFormat_ARGB128 || histogram.Total() == 0) return level;
  const double reach = KernelThresholdOf(histogram, kSliderOne);
  const int64_t highest =
      static_cast<int64_t>(std::floor(std::ldexp(reach, -histogram.bin_exponent))) -
      histogram.bin_origin;
  return std::min(level, static_cast<size_t>(std::max<int64_t>(highest, 0)));
}

// Otsu's level of `h`, on its own bins.
size_t OtsuOfBins(const std::vector<uint64_t>& h) {
  const uint64_t total = std::accumulate(h.begin(), h.end(), uint64_t{0});
  if (total == 0) return 0;
  // OpenCV's arithmetic step for step, so that its choice is reproduced to the last bit.
  const double scale = 1.0 / static_cast<double>(total);
  double mu = 0;
  for (size_t i = 0; i < h.size(); ++i) mu += static_cast<double>(i) * static_cast<double>(h[i]);
  mu *= scale;
  double mu1 = 0, q1 = 0, max_sigma = 0;
  size_t max_val = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const double p_i = static_cast<double>(h[i]) * scale;
    mu1 *= q1;
    q1 += p_i;
    const double q2 = 1.0 - q1;
    if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1.0 - FLT_EPSILON) continue;
    mu1 = (mu1 + static_cast<double>(i) * p_i) / q1;
    const double mu2 = (mu - q1 * mu1) / q2;
    const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
    if (sigma > max_sigma) {
      max_sigma = sigma;
      max_val = i;
    }
  }
  return max_val + 1;
}

// The triangle's level of `h`, on its own bins.
size_t TriangleOfBins(std::vector<uint64_t> h) {
  const auto n = static_cast<int64_t>(h.size());
  if (std::all_of(h.begin(), h.end(), [](uint64_t count) { return count == 0; })) return 0;
  // OpenCV's steps, in its order, with its signed arithmetic: its threshold may come out as -1.
  int64_t left = 0, right = 0, peak = 0;
  for (int64_t i = 0; i < n; ++i)
    if (h[i] > 0) {
      left = i;
      break;
    }
  if (left > 0) --left;
  for (int64_t i = n - 1; i > 0; --i)
    if (h[i] > 0) {
      right = i;
      break;
    }
  if (right < n - 1) ++right;
  for (int64_t i = 0; i < n; ++i)
    if (h[i] > h[peak]) peak = i;
  const bool flipped = peak - left < right - peak;
  if (flipped) {
    std::reverse(h.begin(), h.end());
    left = n - 1 - right;
    peak = n - 1 - peak;
  }
  int64_t thresh = left;
  const double a = static_cast<double>(h[peak]), b = static_cast<double>(left - peak);
  double dist = 0;
  for (int64_t i = left + 1; i <= peak; ++i) {
    const double d = a * static_cast<double>(i) + b * static_cast<double>(h[i]);
    if (d > dist) {
      dist = d;
      thresh = i;
    }
  }
  --thresh;
  if (flipped) thresh = n - 1 - thresh;
  return static_cast<size_t>(std::clamp<int64_t>(thresh + 1, 0, n));
}

}  // namespace

size_t OtsuLevel(const MeasureHistogram& histogram) {
  return WithinReach(histogram, LevelByMethod(histogram, OtsuOfBins));
}

size_t TriangleLevel(const MeasureHistogram& histogram) {
  return WithinReach(histogram, LevelByMethod(histogram, TriangleOfBins));
}

size_t PercentileLevel(const MeasureHistogram& histogram, double percent) {
  const double wanted = percent / 100.0 * static_cast<double>(histogram.Total());
  uint64_t below = 0;
  size_t level = 0;
  // The running count is exact; only the share wanted is a real number.
  while (static_cast<double>(below) < wanted && level < histogram.counts.size())
    below += histogram.counts[level++];
  return WithinReach(histogram, level);
}

double KernelThresholdOf(const MeasureHistogram& histogram, int32_t slider_value) {
  const double t = slider_value / 65536.0;
  if (histogram.format != PF_PixelFormat_ARGB128)
    return std::floor(t * IntegerScaleOf(histogram.format) + 0.5);
  const auto threshold = static_cast<float>(t * kFloatThresholdFactor);
  return histogram.channel == qz::effect::Channel::kLuminance ? threshold * 385.0f : threshold;
}

int32_t SliderValueOfLevel(const MeasureHistogram& histogram, size_t level) {
  if (histogram.Total() == 0 && histogram.format == PF_PixelFormat_ARGB128) return 0;
  const double target = histogram.LevelValue(level);
  // The kernel's threshold never falls as the slider rises: the first value at or above target.
  int32_t low = 0, high = kSliderOne;
  if (KernelThresholdOf(histogram, high) < target) return kSliderOne;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (KernelThresholdOf(histogram, mid) >= target)
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

}  // namespace qz::cli
