// SPDX-License-Identifier: GPL-2.0-or-later
// The histogram of the measure the effect compares, on the depth's own scale.
#include "MeasureHistogram.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>

#include "../../effect/Measures.h"

namespace qz::cli {

namespace {

using qz::effect::kLuminanceWeightSum;
using qz::effect::Luminance;
using qz::effect::Saturation;

// The bin vectors made at float, here and in Rebinned, all have this size, and FitExponent picks a
// width at which the clamped range spans fewer bins than this, which keeps every index in bounds.
constexpr size_t kFloatBins = 4096;
// Also the exponent of a float histogram with no finite measure: it matches the default of
// bin_exponent in the header, and HistogramFromJson insists on it for such a histogram.
constexpr int32_t kFinestExponent = -24;
// Bins are at least 2^-40 of the largest magnitude wide, so that bin numbers fit in 42 bits.
constexpr int kMagnitudeBits = 40;

// The throw is what rejects a world of unknown depth: HistogramOf calls this before its own
// switch, whose default case takes the world for float.
size_t BinsOf(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return 256;
    case PF_PixelFormat_ARGB64: return 32769;
    case PF_PixelFormat_ARGB128: return kFloatBins;
    default: throw std::invalid_argument("a world of no known depth has no histogram");
  }
}

// Calls add(measure) for every measure of every pixel of rows [top, bottom), as the kernel of
// `channel` (one of the four) computes it.
template <typename Pixel, typename Add>
void ForEachMeasure(const qz::minihost::World& world, int top, int bottom,
                    qz::effect::Channel channel, Add add) {
  for (A_long y = top; y < bottom; ++y) {
    const Pixel* row = reinterpret_cast<const Pixel*>(world.Row(y));
    const Pixel* end = row + world.width();
    // Chosen once per row, so that the pixel loops hold no test of the channel. There is no
    // default case: a channel outside the four would add nothing without an error, which is why
    // HistogramOf checks it first.
    switch (channel) {
      case qz::effect::Channel::kLuminance:
        if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) {
          for (const Pixel* p = row; p != end; ++p) add(Luminance(p->red, p->green, p->blue));
        } else {
          // The weighted sum is divided down to a level with the fraction dropped: R 10, G 20, B
          // 30 give 1170 + 4080 + 1920 = 7170, and 7170 / 385 is level 18.
          for (const Pixel* p = row; p != end; ++p)
            add(Luminance<int32_t>(p->red, p->green, p->blue) / kLuminanceWeightSum);
        }
        break;
      case qz::effect::Channel::kRgb:
        for (const Pixel* p = row; p != end; ++p) {
          add(p->red);
          add(p->green);
          add(p->blue);
        }
        break;
      case qz::effect::Channel::kSaturation:
        for (const Pixel* p = row; p != end; ++p) {
          using Measure = std::conditional_t<std::is_same_v<Pixel, PF_PixelFloat>, float, int32_t>;
          // Integer pixels are measured in int32_t and float pixels in float, so that each result
          // matches the parameter type of the `add` that the counting functions pass in.
          add(Saturation<Measure>(p->red, p->green, p->blue));
        }
        break;
      case qz::effect::Channel::kAlpha:
        for (const Pixel* p = row; p != end; ++p) add(p->alpha);
        break;
    }
  }
}

// Calls band(top, bottom) over bands of the world's rows, spread over `pool` when there is one;
// then, one band at a time, gather() with what that band found.
template <typename Band, typename Gather>
void OverBands(const qz::minihost::World& world, qz::support::ThreadPool* pool, Band band,
               Gather gather) {
  // Without a pool one band covers the whole height on the calling thread, so no lock is needed.
  if (!pool) return gather(band(0, world.height()));
  std::mutex mutex;
  // Bands are measured outside the lock and only gathered under it. They may finish in any order,
  // so gather() must not depend on order; the sums, minima and maxima used here do not. The lambda
  // refers to locals of this call, so it must not outlive it.
  qz::support::ParallelRows(*pool, 0, world.height(), [&](int top, int bottom) {
    auto found = band(top, bottom);
    const std::lock_guard lock(mutex);
    gather(found);
  });
}

// a + b, or std::overflow_error naming `what`.
uint64_t CheckedSum(uint64_t a, uint64_t b, const char* what) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    throw std::overflow_error(std::string("the histograms together count more ") + what +
                              " than 64 bits hold");
  return sum;
}

// Whether the sum of the counts and `more` fits in 64 bits.
bool SumFits(const std::vector<uint64_t>& counts, uint64_t more) {
  // Starting from `more` puts it under the same check as the counts, and the first overflow ends
  // the loop before a wrapped total can be used.
  uint64_t total = more;
  for (const uint64_t count : counts)
    if (__builtin_add_overflow(total, count, &total)) return false;
  return true;
}

// Both vectors must have the same size. The sums are unchecked because they only gather the bands
// of one frame, whose measures number at most three a pixel.
void AddCounts(std::vector<uint64_t>& into, const std::vector<uint64_t>& counts) {
  for (size_t i = 0; i < into.size(); ++i) into[i] += counts[i];
}

template <typename Pixel>
void CountIntegerMeasures(const qz::minihost::World& world, qz::support::ThreadPool* pool,
                          MeasureHistogram& h) {
  // The last level is 255 at 8-bit and 32768 at 16-bit. A 16-bit value of 40000 is counted in bin
  // 32768 instead of past the end of the vector.
  const int32_t last = static_cast<int32_t>(h.counts.size()) - 1;
  OverBands(
      world, pool,
      [&](int top, int bottom) {
        // Each band counts into a vector of its own, so threads share no counter while they
        // measure; the vectors meet only in the gather step.
        std::vector<uint64_t> band(h.counts.size());
        uint64_t* counts = band.data();
        ForEachMeasure<Pixel>(world, top, bottom, h.channel,
                              [&](int32_t m) { ++counts[std::min(m, last)]; });
        return band;
      },
      [&](const std::vector<uint64_t>& band) { AddCounts(h.counts, band); });
}

// The float grid: the smallest allowed exponent at which [min, max] spans fewer than 4096 bins,
// starting from `exponent`.
int32_t FitExponent(double min, double max, int32_t exponent) {
  // Zero is left out because its ilogb is no usable exponent. For values from InReach, at most
  // 385, this limit is at most 8 - 40 = -32, so kFinestExponent is the one that decides.
  const double magnitude = std::max(std::fabs(min), std::fabs(max));
  if (magnitude > 0) exponent = std::max(exponent, std::ilogb(magnitude) - kMagnitudeBits);
  exponent = std::max(exponent, kFinestExponent);
  // Each step doubles the width and so about halves the span. For 0 to 1, exponent -12 spans 4096
  // bins, one too many, and -11 spans 2048, so -11 is taken. For luminance from 0 to 385 the
  // result is -3, with a span of 3080.
  while (std::floor(std::ldexp(max, -exponent)) - std::floor(std::ldexp(min, -exponent)) >=
         static_cast<double>(kFloatBins))
    ++exponent;
  return exponent;
}

// The number is counted from measure 0, not from the histogram's first bin; subtract bin_origin to
// get an index. At exponent -11, 0.75 is bin number 0.75 * 2048 = 1536.
int64_t BinNumber(double m, int32_t exponent) {
  return static_cast<int64_t>(std::floor(std::ldexp(m, -exponent)));
}

double WhiteOf(qz::effect::Channel channel) {
  return channel == qz::effect::Channel::kLuminance ? 385.0 : 1.0;
}

// Where a finite measure is binned: within the slider's reach, 0 to white, so that every bin is
// one a slider value can split at and no bin is spent beyond white.
double InReach(double m, qz::effect::Channel channel) {
  return std::clamp(m, 0.0, WhiteOf(channel));
}

// Finite without a branch: m - m is 0 for every finite m and NaN for infinities and NaN.
bool IsFinite(float m) { return m - m == 0.0f; }

// Floor of a double holding a whole number's worth of bits below 2^62, without a library call.
int64_t Floor(double x) {
  // The cast cuts toward zero, so a negative fraction lands one too high and the comparison takes
  // that one off: -0.5 becomes 0, then -1, while 3.7 stays 3.
  const auto t = static_cast<int64_t>(x);
  return t - (x < static_cast<double>(t));
}

// Reads the world twice, since the grid depends on the extremes: the first pass finds them, the
// second counts into bins. `h.counts` must already hold kFloatBins zeros.
void CountFloatMeasures(const qz::minihost::World& world, qz::support::ThreadPool* pool,
                        MeasureHistogram& h) {
  struct Extremes {
    // Starting from the opposite infinities lets the first finite measure replace both, and lets a
    // band without one drop out of the gathered minimum and maximum.
    float min = INFINITY, max = -INFINITY;
    uint64_t non_finite = 0;
  };
  Extremes all;
  OverBands(
      world, pool,
      [&](int top, int bottom) {
        Extremes band;
        ForEachMeasure<PF_PixelFloat>(world, top, bottom, h.channel, [&](float m) {
          const bool finite = IsFinite(m);
          band.min = finite && m < band.min ? m : band.min;
          band.max = finite && m > band.max ? m : band.max;
          band.non_finite += !finite;
        });
        return band;
      },
      [&](const Extremes& band) {
        all.min = std::min(all.min, band.min);
        all.max = std::max(all.max, band.max);
        all.non_finite += band.non_finite;
      });
  // Set before the early return, so that a frame of nothing but NaN still reports how many
  // measures were left out.
  h.non_finite = all.non_finite;
  if (all.min > all.max) return;  // no finite measure: the grid stays as it was
  h.min = all.min;
  h.max = all.max;
  // The grid is fitted to the clamped extremes while min and max keep the real ones. Red values
  // from -0.2 to 50 are fitted as 0 to 1, giving exponent -11 and origin 0.
  h.bin_exponent = FitExponent(InReach(h.min, h.channel), InReach(h.max, h.channel),
                               kFinestExponent);
  h.bin_origin = BinNumber(InReach(h.min, h.channel), h.bin_exponent);
  // Scaling by a power of two is exact, so the bin of m is the floor of m times its inverse.
  const double inverse_width = std::ldexp(1.0, -h.bin_exponent);
  const int64_t origin = h.bin_origin;
  const auto white = static_cast<float>(WhiteOf(h.channel));
  struct Bins {
    std::vector<uint64_t> counts = std::vector<uint64_t>(kFloatBins);
    uint64_t below_zero = 0, above_white = 0;
  };
  OverBands(
      world, pool,
      [&](int top, int bottom) {
        Bins band;
        uint64_t* counts = band.counts.data();
        ForEachMeasure<PF_PixelFloat>(world, top, bottom, h.channel, [&](float m) {
          // A NaN would pass through the clamp unchanged, and turning it into an integer index is
          // undefined.
          if (!IsFinite(m)) return;
          const float in_reach = std::clamp(m, 0.0f, white);
          // The index lies within the vector because the grid was fitted to the same measures,
          // clamped to the same reach. With exponent -11 and origin 0, a measure of 0.75 goes to
          // bin 1536.
          ++counts[static_cast<size_t>(Floor(in_reach * inverse_width) - origin)];
          // Compared before clamping, and strictly: a measure of exactly 0 or exactly white is in
          // neither count. These measures are in the bins too, so the two counts are not to be
          // added to Total().
          band.below_zero += m < 0;
          band.above_white += m > white;
        });
        return band;
      },
      [&](const Bins& band) {
        AddCounts(h.counts, band.counts);
        h.below_zero += band.below_zero;
        h.above_white += band.above_white;
      });
}

bool IsFloat(const MeasureHistogram& h) { return h.format == PF_PixelFormat_ARGB128; }

// The bins of `h` re-binned onto the coarser or equal grid (exponent, origin).
std::vector<uint64_t> Rebinned(const MeasureHistogram& h, int32_t exponent, int64_t origin) {
  std::vector<uint64_t> counts(kFloatBins);
  // `exponent` must not be below the histogram's own, or the shift would be negative. The cap is
  // there because shifting a 64-bit number by 64 or more is undefined.
  const int shift = std::min(exponent - h.bin_exponent, 63);
  // Shifting right by k floors the bin number to a grid 2^k times coarser: origin 1000, bin 5 and
  // shift 2 give 1005 >> 2 = 251, which is index 1 on a grid of origin 250. Empty bins must be
  // skipped, since they may lie outside the new grid and would index out of bounds.
  for (size_t i = 0; i < h.counts.size(); ++i)
    if (h.counts[i] != 0)
      counts[static_cast<size_t>(((h.bin_origin + static_cast<int64_t>(i)) >> shift) - origin)] +=
          h.counts[i];
  return counts;
}

// The member `name` of `json`, of exactly the JSON type that T reads.
template <typename T>
T Field(const nlohmann::json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end()) throw std::invalid_argument(std::string("histogram: no \"") + name + "\"");
  bool fits = false;
  if constexpr (std::is_same_v<T, std::string>) fits = it->is_string();
  else if constexpr (std::is_same_v<T, double>) fits = it->is_number();
  else if constexpr (std::is_unsigned_v<T>) fits = it->is_number_unsigned();
  else fits = it->is_number_integer();
  // Applies to whole numbers only. A bin_exponent of 3000000000 is a JSON integer but exceeds
  // int32_t, and is refused here before get() could cut it down.
  if (fits && std::is_integral_v<T> &&
      (*it < std::numeric_limits<T>::min() || *it > std::numeric_limits<T>::max()))
    fits = false;
  if (!fits)
    throw std::invalid_argument(std::string("histogram: \"") + name + "\" is not " +
                                (std::is_same_v<T, std::string> ? "a string"
                                 : std::is_integral_v<T>       ? "a whole number in range"
                                                               : "a number"));
  return it->get<T>();
}

// The counts: an array of whole numbers of one bin each.
std::vector<uint64_t> Counts(const nlohmann::json& json) {
  const auto it = json.find("counts");
  if (it == json.end() || !it->is_array())
    throw std::invalid_argument("histogram: \"counts\" is not an array");
  std::vector<uint64_t> counts;
  counts.reserve(it->size());
  for (const nlohmann::json& count : *it) {
    // Refuses negative numbers and fractions, and also a number written as 5.0, which JSON parsing
    // keeps as floating point.
    if (!count.is_number_unsigned())
      throw std::invalid_argument("histogram: a count is not a whole number");
    counts.push_back(count.get<uint64_t>());
  }
  return counts;
}

}  // namespace

uint64_t MeasureHistogram::Total() const {
  // The start value's type sets the type of the sum; a plain 0 would add up in int. The bins are
  // walked on each call, so keep the result where it is needed repeatedly.
  return std::accumulate(counts.begin(), counts.end(), uint64_t{0});
}

double MeasureHistogram::LevelValue(size_t level) const {
  if (!IsFloat(*this)) return static_cast<double>(level);
  return std::ldexp(static_cast<double>(bin_origin + static_cast<int64_t>(level)), bin_exponent);
}

MeasureHistogram HistogramOf(const qz::minihost::World& world, qz::effect::Channel channel,
                             qz::support::ThreadPool* pool) {
  if (!qz::effect::IsChannel(channel))
    throw std::invalid_argument("channel " + std::to_string(static_cast<int32_t>(channel)) +
                                " has no measure");
  MeasureHistogram h;
  h.format = world.format();
  h.channel = channel;
  // Must come before the switch below: BinsOf throws for an unknown depth, so the default case can
  // only be float.
  h.counts.assign(BinsOf(h.format), 0);
  h.frames = 1;
  switch (h.format) {
    case PF_PixelFormat_ARGB32: CountIntegerMeasures<PF_Pixel8>(world, pool, h); break;
    case PF_PixelFormat_ARGB64: CountIntegerMeasures<PF_Pixel16>(world, pool, h); break;
    default: CountFloatMeasures(world, pool, h); break;
  }
  return h;
}

void Merge(MeasureHistogram& whole, const MeasureHistogram& part) {
  // An empty part is ignored before the kinds are compared, and an empty whole takes on the part's
  // kind, so a merge can start from a default MeasureHistogram whatever the depth and channel.
  if (part.frames == 0) return;
  if (whole.frames == 0) {
    whole = part;
    return;
  }
  if (whole.format != part.format || whole.channel != part.channel)
    throw std::invalid_argument(std::string("histograms of different kinds: depth ") +
                                DepthName(whole.format) + " " +
                                qz::effect::ChannelWord(whole.channel) +
                                " and depth " + DepthName(part.format) + " " +
                                qz::effect::ChannelWord(part.channel));
  // Every sum checked before anything changes: once the measures' total fits, every bin's does.
  CheckedSum(whole.Measures(), part.Measures(), "measures");
  const uint64_t frames = CheckedSum(whole.frames, part.frames, "frames");
  const uint64_t below_zero = CheckedSum(whole.below_zero, part.below_zero, "measures below 0");
  const uint64_t above_white =
      CheckedSum(whole.above_white, part.above_white, "measures above white");
  whole.frames = frames;
  // Needs no check of its own, because Measures() includes non_finite and that sum was checked
  // above.
  whole.non_finite += part.non_finite;
  whole.below_zero = below_zero;
  whole.above_white = above_white;
  // Integer histograms of one depth share one fixed grid, so equal indices mean equal levels and
  // no re-binning is needed.
  if (!IsFloat(whole)) {
    for (size_t i = 0; i < whole.counts.size(); ++i) whole.counts[i] += part.counts[i];
    return;
  }
  // The part's frames and non-finite count are already added; with nothing in its bins, the grid
  // and extremes of `whole` stand.
  if (part.Total() == 0) return;
  // An empty side's extremes are +inf and -inf and its bins all zero, so it drops out.
  const double min = std::min(whole.min, part.min), max = std::max(whole.max, part.max);
  const double low = InReach(min, whole.channel), high = InReach(max, whole.channel);
  // The merged range contains both sides' ranges, so no grid finer than the coarser of the two
  // could fit it. Starting there also keeps the shifts in Rebinned from being negative. Reds of
  // 0.5 to 0.6 (exponent -15) merged with 0 to 1 (exponent -11) end at -11, the first side shifted
  // by 4.
  const int32_t exponent = FitExponent(low, high, std::max(whole.bin_exponent, part.bin_exponent));
  const int64_t origin = BinNumber(low, exponent);
  // Rebinned reads the old exponent and origin of `whole`, so these fields may be replaced only
  // after this call.
  std::vector<uint64_t> counts = Rebinned(whole, exponent, origin);
  const std::vector<uint64_t> more = Rebinned(part, exponent, origin);
  for (size_t i = 0; i < counts.size(); ++i) counts[i] += more[i];
  whole.counts = std::move(counts);
  whole.bin_exponent = exponent;
  whole.bin_origin = origin;
  whole.min = min;
  whole.max = max;
}

nlohmann::json ToJson(const MeasureHistogram& h) {
  nlohmann::json json = {{"depth", DepthName(h.format)},
                         {"channel", qz::effect::ChannelWord(h.channel)},
                         {"frames", h.frames},
                         {"counts", h.counts}};
  if (IsFloat(h)) {
    // JSON has no infinity, so the extremes of a histogram without finite measures are written as
    // null; HistogramFromJson does not read them in that case.
    const bool finite = h.Total() != 0;
    json["bin_exponent"] = h.bin_exponent;
    json["bin_origin"] = h.bin_origin;
    json["min"] = finite ? nlohmann::json(h.min) : nlohmann::json(nullptr);
    json["max"] = finite ? nlohmann::json(h.max) : nlohmann::json(nullptr);
    json["non_finite"] = h.non_finite;
    json["below_zero"] = h.below_zero;
    json["above_white"] = h.above_white;
  }
  return json;
}

MeasureHistogram HistogramFromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw std::invalid_argument("histogram: not a JSON object");
  MeasureHistogram h;
  // The depth is read first because it decides how many counts there must be and whether the float
  // fields are read.
  const std::string depth = Field<std::string>(json, "depth");
  const PF_PixelFormat* format =
      std::find_if(std::begin(qz::minihost::kPixelFormats), std::end(qz::minihost::kPixelFormats),
                   [&](PF_PixelFormat f) { return depth == DepthName(f); });
  if (format == std::end(qz::minihost::kPixelFormats))
    throw std::invalid_argument("histogram: unknown depth \"" + depth + "\"");
  h.format = *format;
  const std::string channel = Field<std::string>(json, "channel");
  const qz::effect::ChannelName* known = qz::effect::FindChannel(channel);
  if (known == nullptr)
    throw std::invalid_argument("histogram: unknown channel \"" + channel + "\"");
  h.channel = known->channel;
  h.frames = Field<uint64_t>(json, "frames");
  h.counts = Counts(json);
  // Merge and the checks below index the counts by the depth's bin number, so a wrong size must be
  // refused before then.
  if (h.counts.size() != BinsOf(h.format))
    throw std::invalid_argument("histogram: " + std::to_string(h.counts.size()) +
                                " counts where the depth has " +
                                std::to_string(BinsOf(h.format)) + " bins");
  // Read ahead of the other float fields so that the sum check covers it as well; at integer
  // depths it stays 0.
  if (IsFloat(h)) h.non_finite = Field<uint64_t>(json, "non_finite");
  if (!SumFits(h.counts, h.non_finite))
    throw std::invalid_argument("histogram: its counts add up to more than 64 bits hold");
  // Merge skips a part with no frames, so its counts would otherwise be lost without a word.
  if (h.frames == 0 && h.Measures() != 0)
    throw std::invalid_argument("histogram: counts but no frames");
  if (!IsFloat(h)) return h;

  h.bin_exponent = Field<int32_t>(json, "bin_exponent");
  h.bin_origin = Field<int64_t>(json, "bin_origin");
  h.below_zero = Field<uint64_t>(json, "below_zero");
  h.above_white = Field<uint64_t>(json, "above_white");
  if (h.below_zero > h.Total() || h.above_white > h.Total())
    throw std::invalid_argument("histogram: more measures below 0 or above white than it counts");
  // A coarser exponent here would do harm in Merge, which starts from the larger exponent of the
  // two sides and would end on too coarse a grid.
  if (h.Total() == 0) {
    if (h.bin_exponent != kFinestExponent || h.bin_origin != 0)
      throw std::invalid_argument("histogram: no finite measure, yet a grid of its own");
    return h;
  }
  h.min = Field<double>(json, "min");
  h.max = Field<double>(json, "max");
  // The grid must be the one HistogramOf makes for these extremes, with both extremes counted.
  if (!(std::isfinite(h.min) && std::isfinite(h.max) && h.min <= h.max))
    throw std::invalid_argument("histogram: its bins do not fit its \"min\" and \"max\"");
  const double low = InReach(h.min, h.channel), high = InReach(h.max, h.channel);
  if (h.bin_exponent != FitExponent(low, high, kFinestExponent) ||
      h.bin_origin != BinNumber(low, h.bin_exponent))
    throw std::invalid_argument("histogram: its bins do not fit its \"min\" and \"max\"");
  // The index of the bin that holds the maximum. For reds of 0.25 to 1 the exponent is -12 and the
  // origin 1024, so `last` is 4096 - 1024 = 3072 and bins 3073 to 4095 must be zero.
  const auto last = static_cast<size_t>(BinNumber(high, h.bin_exponent) - h.bin_origin);
  if (h.counts.front() == 0 || h.counts[last] == 0 ||
      std::any_of(h.counts.begin() + static_cast<std::ptrdiff_t>(last) + 1, h.counts.end(),
                  [](uint64_t c) { return c != 0; }))
    throw std::invalid_argument("histogram: counts outside its \"min\" and \"max\"");
  return h;
}

// ToJson writes these words and HistogramFromJson looks a depth up by them, so changing one makes
// histograms already written unreadable.
const char* DepthName(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return "8";
    case PF_PixelFormat_ARGB64: return "16";
    case PF_PixelFormat_ARGB128: return "float";
    default: return "[unknown]";
  }
}

}  // namespace qz::cli
