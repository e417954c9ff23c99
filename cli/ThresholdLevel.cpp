#include "ThresholdLevel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

namespace {

constexpr int32_t kSliderOne = 65536;
// The effect's float threshold factor, 32769/32768, and its integer scales.
constexpr double kFloatThresholdFactor = 1.000030517578125;

double IntegerScaleOf(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB32 ? 256.0 : 32769.0;
}

// The methods' bins: 8-bit's own, as OpenCV's; at the other depths adjacent bins merged so that a
// bin holds 128 measures on average, into 256 to 4096 bins. With 32769 16-bit levels or 4096
// float bins, most bins of a smooth frame of some ten thousand pixels are empty or nearly, and the
// triangle's peak and tail are then noise.
constexpr uint64_t kMeasuresPerMethodBin = 128;
constexpr uint64_t kFewestMethodBins = 256, kMostMethodBins = 4096;

size_t BinsPerMethodBin(const MeasureHistogram& histogram) {
  if (histogram.format == PF_PixelFormat_ARGB32) return 1;
  const uint64_t wanted = std::clamp(histogram.Total() / kMeasuresPerMethodBin, kFewestMethodBins,
                                     kMostMethodBins);
  return static_cast<size_t>((histogram.counts.size() + wanted - 1) / wanted);
}

std::vector<uint64_t> MethodBins(const MeasureHistogram& histogram, size_t group) {
  std::vector<uint64_t> bins((histogram.counts.size() + group - 1) / group);
  for (size_t bin = 0; bin < histogram.counts.size(); ++bin)
    bins[bin / group] += histogram.counts[bin];
  return bins;
}

// The level a method finds with `method` (on the methods' bins) as a level of the histogram: the
// one where its bin starts, so the split is exactly the same.
template <typename Method>
size_t LevelByMethod(const MeasureHistogram& histogram, Method method) {
  const size_t group = BinsPerMethodBin(histogram);
  return std::min(method(MethodBins(histogram, group)) * group, histogram.counts.size());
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
