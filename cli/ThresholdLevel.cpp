#include "ThresholdLevel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int32_t kSliderOne = 65536;
// The effect's float threshold factor, 32769/32768, and its integer scales.
constexpr double kFloatThresholdFactor = 1.000030517578125;

double IntegerScaleOf(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB32 ? 256.0 : 32769.0;
}

}  // namespace

size_t OtsuLevel(const MeasureHistogram& histogram) {
  const std::vector<uint64_t>& h = histogram.counts;
  const uint64_t total = histogram.Total();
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

size_t TriangleLevel(const MeasureHistogram& histogram) {
  std::vector<uint64_t> h = histogram.counts;
  const auto n = static_cast<int64_t>(h.size());
  if (histogram.Total() == 0) return 0;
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

size_t PercentileLevel(const MeasureHistogram& histogram, double percent) {
  const double wanted = percent / 100.0 * static_cast<double>(histogram.Total());
  uint64_t below = 0;
  size_t level = 0;
  // The running count is exact; only the share wanted is a real number.
  while (static_cast<double>(below) < wanted && level < histogram.counts.size())
    below += histogram.counts[level++];
  return level;
}

double KernelThresholdOf(const MeasureHistogram& histogram, int32_t slider_value) {
  const double t = slider_value / 65536.0;
  if (histogram.format != PF_PixelFormat_ARGB128)
    return std::floor(t * IntegerScaleOf(histogram.format) + 0.5);
  const auto threshold = static_cast<float>(t * kFloatThresholdFactor);
  return histogram.channel == CHANNEL_LUMINANCE ? threshold * 385.0f : threshold;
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
