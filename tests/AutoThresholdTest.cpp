// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic threshold's pieces: histograms of the measure agree with what the effect compares,
// merge exactly, survive JSON; Otsu, triangle and percentile levels; slider values of levels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "CaseName.h"
#include "../cli/auto/AutoThreshold.h"
#include "../cli/auto/MeasureHistogram.h"
#include "../cli/auto/ThresholdLevel.h"
#include "../cli/frames/SliderArgument.h"
#include "../effect/Values.h"
#include "../effect/Thresholds.h"
#include "../validator/RandomFrames.h"
#include "../validator/ReferenceRender.h"

using namespace qz::cli;

namespace {

using qz::effect::MakeThresholds;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr qz::effect::Channel kChannels[] = {
    qz::effect::Channel::kLuminance, qz::effect::Channel::kRgb, qz::effect::Channel::kSaturation,
    qz::effect::Channel::kAlpha};

// An 8-bit grey world of these values, one per pixel.
qz::minihost::World Grey8(const std::vector<int>& values) {
  qz::minihost::World world(PF_PixelFormat_ARGB32, static_cast<A_long>(values.size()), 1);
  for (size_t x = 0; x < values.size(); ++x) {
    const auto v = static_cast<A_u_char>(values[x]);
    world.At<PF_Pixel8>(static_cast<A_long>(x), 0) = {255, v, v, v};
  }
  return world;
}

std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> value_counts) {
  std::vector<int> values;
  for (auto [value, count] : value_counts) values.insert(values.end(), count, value);
  return values;
}

// A random world with 16-bit values kept within the host's white, as frames from files are.
qz::minihost::World RandomWorld(PF_PixelFormat format, A_long width, A_long height, unsigned seed) {
  qz::minihost::World world(format, width, height);
  qz::validator::FillRandom(world, seed);
  if (format == PF_PixelFormat_ARGB64)
    for (A_long y = 0; y < height; ++y)
      for (A_long x = 0; x < width; ++x) {
        PF_Pixel16& p = world.At<PF_Pixel16>(x, y);
        for (A_u_short* c : {&p.alpha, &p.red, &p.green, &p.blue})
          *c = std::min<A_u_short>(*c, 32768);
      }
  return world;
}

// How many measures the reference model of the effect calls below at this slider value: black
// result channels (transparent for alpha), three per pixel for RGB.
uint64_t CountBelow(const qz::minihost::World& world, qz::effect::Channel channel,
                    int32_t slider) {
  qz::minihost::World out(world.format(), world.width(), world.height());
  qz::validator::ReferenceRender(world, out, {slider, static_cast<A_long>(channel), 0, 0});
  uint64_t below = 0;
  const auto count = [&](auto pixel) {
    if (channel == qz::effect::Channel::kAlpha) below += pixel.alpha == 0;
    else if (channel == qz::effect::Channel::kRgb)
      below += (pixel.red == 0) + (pixel.green == 0) + (pixel.blue == 0);
    else below += pixel.red == 0;
  };
  for (A_long y = 0; y < world.height(); ++y)
    for (A_long x = 0; x < world.width(); ++x) switch (world.format()) {
        case PF_PixelFormat_ARGB32: count(out.At<PF_Pixel8>(x, y)); break;
        case PF_PixelFormat_ARGB64: count(out.At<PF_Pixel16>(x, y)); break;
        default: count(out.At<PF_PixelFloat>(x, y));
      }
  return below;
}

uint64_t SumBelow(const MeasureHistogram& h, size_t level) {
  uint64_t sum = 0;
  for (size_t i = 0; i < level; ++i) sum += h.counts[i];
  return sum;
}

// Every pixel of `parts` in one world, stacked top to bottom.
qz::minihost::World Stacked(const std::vector<qz::minihost::World>& parts) {
  A_long height = 0;
  for (const auto& part : parts) height += part.height();
  qz::minihost::World whole(parts.front().format(), parts.front().width(), height);
  A_long y = 0;
  for (const auto& part : parts)
    for (A_long row = 0; row < part.height(); ++row, ++y)
      std::copy_n(part.Row(row), qz::minihost::PixelBytes(part.format()) * part.width(),
                  whole.Row(y));
  return whole;
}

void ExpectSameHistogram(const MeasureHistogram& a, const MeasureHistogram& b) {
  EXPECT_EQ(ToJson(a), ToJson(b));
}

// 8-bit luminance bins are floor(m / 385): the level found is the effect's integer threshold.
TEST(MeasureHistogramTest, CountsTheMeasureOnTheDepthsScale) {
  qz::minihost::World world(PF_PixelFormat_ARGB32, 3, 1);
  world.At<PF_Pixel8>(0, 0) = {10, 255, 0, 0};    // luminance 29835 / 385 = 77, saturation 255
  world.At<PF_Pixel8>(1, 0) = {20, 0, 255, 255};  // luminance 68340 / 385 = 177, saturation 255
  world.At<PF_Pixel8>(2, 0) = {30, 9, 9, 9};      // luminance 9, saturation 0
  const auto lum = HistogramOf(world, qz::effect::Channel::kLuminance);
  ASSERT_EQ(lum.counts.size(), 256u);
  EXPECT_EQ(lum.counts[77] + lum.counts[177] + lum.counts[9], 3u);
  const auto sat = HistogramOf(world, qz::effect::Channel::kSaturation);
  EXPECT_EQ(sat.counts[255], 2u);
  EXPECT_EQ(sat.counts[0], 1u);
  const auto rgb = HistogramOf(world, qz::effect::Channel::kRgb);
  EXPECT_EQ(rgb.Total(), 9u);
  EXPECT_EQ(rgb.counts[255], 3u);
  EXPECT_EQ(rgb.counts[0], 3u);
  EXPECT_EQ(rgb.counts[9], 3u);
  const auto alpha = HistogramOf(world, qz::effect::Channel::kAlpha);
  EXPECT_EQ(alpha.counts[10] + alpha.counts[20] + alpha.counts[30], 3u);

  qz::minihost::World deep(PF_PixelFormat_ARGB64, 2, 1);
  deep.At<PF_Pixel16>(0, 0) = {32768, 16384, 16384, 16384};
  deep.At<PF_Pixel16>(1, 0) = {65535, 0, 0, 0};  // above the host's white: counted as white
  const auto deep_alpha = HistogramOf(deep, qz::effect::Channel::kAlpha);
  ASSERT_EQ(deep_alpha.counts.size(), 32769u);
  EXPECT_EQ(deep_alpha.counts[32768], 2u);
  EXPECT_EQ(HistogramOf(deep, qz::effect::Channel::kLuminance).counts[16384], 1u);
}

// At every depth and measure, the measures in the bins below a level are exactly those the
// effect calls below at that level's slider value (at float, the bin at the level may add some,
// and the slider reaches no level beyond 1.0000305).
class HistogramAgreesWithEffectTest : public ::testing::TestWithParam<PF_PixelFormat> {};

TEST_P(HistogramAgreesWithEffectTest, BelowTheLevelMeansBelowTheThreshold) {
  const qz::minihost::World world = RandomWorld(GetParam(), 37, 23, 11);
  qz::support::ThreadPool pool(4);
  for (qz::effect::Channel channel : kChannels) {
    const MeasureHistogram h = HistogramOf(world, channel);
    ExpectSameHistogram(HistogramOf(world, channel, &pool), h);  // bands on threads: the same
    const size_t bins = h.counts.size();
    for (size_t level : {size_t{0}, size_t{1}, bins / 3, bins / 2, bins - 1, bins}) {
      SCOPED_TRACE(std::string(qz::effect::ChannelWord(channel)) + " level " +
                   std::to_string(level));
      const int32_t slider = SliderValueOfLevel(h, level);
      const uint64_t below = CountBelow(world, channel, slider);
      if (h.LevelValue(level) > KernelThresholdOf(h, 65536)) {
        EXPECT_EQ(slider, 65536);  // beyond the slider's reach
      } else if (GetParam() == PF_PixelFormat_ARGB128) {
        EXPECT_GE(below, SumBelow(h, level));
        // Negative measures are below at every slider value, and so are minus infinities.
        EXPECT_LE(below, SumBelow(h, std::min(level + 1, bins)) + h.below_zero + h.non_finite);
      } else {
        EXPECT_EQ(below, SumBelow(h, level));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, HistogramAgreesWithEffectTest,
                         ::testing::Values(PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                           PF_PixelFormat_ARGB128),
                         [](const auto& depth) {
                           return std::string("Depth") + DepthName(depth.param);
                         });

// The slider value of every integer level is the smallest whose threshold, through the tool's
// 16.16 round trip and the effect's own conversion, is that level.
TEST(SliderValueOfLevelTest, RoundTripsEveryIntegerLevelExactly) {
  for (PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64}) {
    MeasureHistogram h;
    h.format = format;
    const int32_t scale = format == PF_PixelFormat_ARGB32 ? 256 : 32769;
    for (int32_t level = 0; level <= scale; ++level) {
      const int32_t v = SliderValueOfLevel(h, static_cast<size_t>(level));
      ASSERT_EQ(qz::effect::ToFixed(v / 65536.0), v);
      ASSERT_EQ(MakeThresholds(v / 65536.0, scale, false, false).threshold, level)
          << DepthName(format) << " level " << level;
      if (v > 0) {
        ASSERT_EQ(MakeThresholds((v - 1) / 65536.0, scale, false, false).threshold,
                  level - 1);
      }
    }
  }
  MeasureHistogram h;
  EXPECT_EQ(SliderValueOfLevel(h, 128), 0x8000 - 128);  // 0.498: 8-bit 128
  EXPECT_EQ(SliderValueOfLevel(h, 256), 65408);         // every 8-bit value below
}

// Float: the smallest slider value whose kernel threshold (as the effect makes it) is at or
// above the level's value.
TEST(SliderValueOfLevelTest, FloatThresholdReachesTheLevel) {
  qz::minihost::World world(PF_PixelFormat_ARGB128, 2, 1);
  world.At<PF_PixelFloat>(0, 0) = {0.25f, 0.25f, 0.25f, 0.25f};
  world.At<PF_PixelFloat>(1, 0) = {0.75f, 0.75f, 0.75f, 0.75f};
  for (qz::effect::Channel channel : kChannels) {
    const MeasureHistogram h = HistogramOf(world, channel);
    const bool luminance = channel == qz::effect::Channel::kLuminance;
    for (size_t level : {size_t{1}, size_t{1000}, size_t{3000}}) {
      const int32_t v = SliderValueOfLevel(h, level);
      const float at = MakeThresholds(v / 65536.0, 0, false, luminance).thresholdF;
      const float before = MakeThresholds((v - 1) / 65536.0, 0, false, luminance).thresholdF;
      EXPECT_GE(at, h.LevelValue(level)) << qz::effect::ChannelWord(channel) << " " << level;
      EXPECT_LT(before, h.LevelValue(level)) << qz::effect::ChannelWord(channel) << " " << level;
    }
  }
  // Beyond the slider's reach: everything the slider can make below is below.
  world.At<PF_PixelFloat>(1, 0) = {4, 4, 4, 4};
  const MeasureHistogram wide = HistogramOf(world, qz::effect::Channel::kAlpha);
  EXPECT_EQ(SliderValueOfLevel(wide, 4095), 65536);
}

struct MethodCase {
  const char* name;
  std::vector<int> grey;          // an 8-bit grey frame
  size_t otsu_min, otsu_max;      // the levels that split it as the method must
  size_t triangle_min, triangle_max;
};

// Hand-made frames with known answers; where several levels give the same split, any of them.
const MethodCase kMethodCases[] = {
    {"TwoLevels", Repeat({{50, 100}, {200, 100}}), 51, 200, 51, 200},
    // {10, 100} against {240} has the larger between-class variance (8214 against 6084).
    {"ThreeLevels", Repeat({{10, 100}, {100, 100}, {240, 300}}), 101, 240, 101, 240},
    // The triangle's line runs from the peak at 30 to 201: the far corner is past the small hump.
    {"PeakAndTail", Repeat({{30, 400}, {80, 10}, {120, 5}, {200, 1}}), 31, 200, 31, 80},
    // One value: OpenCV's Otsu keeps 0 and makes all but 0 white; the triangle keeps them all.
    {"ConstantGrey", Repeat({{77, 50}}), 1, 1, 0, 77},
    {"ConstantBlack", Repeat({{0, 50}}), 1, 1, 1, 2},
    {"ConstantWhite", Repeat({{255, 50}}), 1, 1, 0, 255},
};

class MethodTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodTest, SplitsAsKnown) {
  const MethodCase& c = GetParam();
  const MeasureHistogram h = HistogramOf(Grey8(c.grey), qz::effect::Channel::kLuminance);
  const size_t otsu = OtsuLevel(h), triangle = TriangleLevel(h);
  EXPECT_GE(otsu, c.otsu_min);
  EXPECT_LE(otsu, c.otsu_max);
  EXPECT_GE(triangle, c.triangle_min);
  EXPECT_LE(triangle, c.triangle_max);
}

INSTANTIATE_TEST_SUITE_P(Frames, MethodTest, ::testing::ValuesIn(kMethodCases), CaseName());

TEST(MethodTest, OneLevelAtEveryDepth) {
  qz::minihost::World deep(PF_PixelFormat_ARGB64, 4, 4), flat(PF_PixelFormat_ARGB128, 4, 4);
  for (A_long y = 0; y < 4; ++y)
    for (A_long x = 0; x < 4; ++x) {
      deep.At<PF_Pixel16>(x, y) = {32768, 20000, 20000, 20000};
      flat.At<PF_PixelFloat>(x, y) = {1, 0.5f, 0.5f, 0.5f};
    }
  for (const qz::minihost::World* world : {&deep, &flat}) {
    const MeasureHistogram h = HistogramOf(*world, qz::effect::Channel::kRgb);
    // Nothing or everything below: either way one output for the whole frame.
    for (size_t level : {OtsuLevel(h), TriangleLevel(h)}) {
      const uint64_t below = SumBelow(h, level);
      EXPECT_TRUE(below == 0 || below == h.Total()) << DepthName(world->format());
    }
  }
}

// A float frame of NaN and infinities only: nothing counted, level 0 and slider 0 everywhere.
TEST(MethodTest, EmptyFloatFrame) {
  qz::minihost::World world(PF_PixelFormat_ARGB128, 3, 1);
  world.At<PF_PixelFloat>(0, 0) = {kNaN, kNaN, kNaN, kNaN};
  world.At<PF_PixelFloat>(1, 0) = {kInf, kInf, kInf, kInf};
  world.At<PF_PixelFloat>(2, 0) = {-kInf, kNaN, 0, 0};
  const MeasureHistogram h = HistogramOf(world, qz::effect::Channel::kAlpha);
  EXPECT_EQ(h.Total(), 0u);
  EXPECT_EQ(h.non_finite, 3u);
  for (size_t level : {OtsuLevel(h), TriangleLevel(h), PercentileLevel(h, 50)}) {
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(SliderValueOfLevel(h, level), 0);
  }
}

// NaN and infinities are counted apart; measures outside 0 to white are counted too.
TEST(MeasureHistogramTest, FloatSpecialsLeftOutAndCounted) {
  qz::minihost::World world(PF_PixelFormat_ARGB128, 5, 1);
  world.At<PF_PixelFloat>(0, 0) = {kNaN, 0.5f, 0.5f, 0.5f};
  world.At<PF_PixelFloat>(1, 0) = {kInf, 0.25f, kNaN, 0.25f};
  world.At<PF_PixelFloat>(2, 0) = {-0.5f, 2, 2, 2};
  world.At<PF_PixelFloat>(3, 0) = {1.5f, 1, 1, 1};
  world.At<PF_PixelFloat>(4, 0) = {0.5f, 0, 0, 0};
  const MeasureHistogram alpha = HistogramOf(world, qz::effect::Channel::kAlpha);
  EXPECT_EQ(alpha.non_finite, 2u);
  EXPECT_EQ(alpha.Total(), 3u);
  EXPECT_EQ(alpha.below_zero, 1u);
  EXPECT_EQ(alpha.above_white, 1u);
  EXPECT_EQ(alpha.min, -0.5);
  EXPECT_EQ(alpha.max, 1.5);
  // Binned within the slider's reach: -0.5 at 0, 1.5 in the bin that starts at white.
  size_t white_bin = alpha.counts.size() - 1;
  while (alpha.counts[white_bin] == 0) --white_bin;
  EXPECT_EQ(alpha.LevelValue(0), 0.0);
  EXPECT_EQ(alpha.counts[0], 1u);
  EXPECT_EQ(alpha.LevelValue(white_bin), 1.0);
  EXPECT_EQ(alpha.counts[white_bin], 1u);
  // Luminance with a NaN green is NaN; its white is 385, so 2.0 grey (770) is above it.
  const MeasureHistogram lum = HistogramOf(world, qz::effect::Channel::kLuminance);
  EXPECT_EQ(lum.non_finite, 1u);
  EXPECT_EQ(lum.above_white, 1u);
  EXPECT_EQ(lum.max, 770);
  EXPECT_EQ(HistogramOf(world, qz::effect::Channel::kRgb).non_finite, 1u);
  // Percentile on the finite measures only.
  EXPECT_EQ(SumBelow(alpha, PercentileLevel(alpha, 50)), 2u);
}

TEST(PercentileLevelTest, ZeroHalfAndAll) {
  const MeasureHistogram h =
      HistogramOf(Grey8(Repeat({{10, 2}, {20, 2}, {30, 4}})), qz::effect::Channel::kAlpha);
  const MeasureHistogram grey = HistogramOf(Grey8(Repeat({{10, 2}, {20, 2}, {30, 4}})),
                                            qz::effect::Channel::kLuminance);
  EXPECT_EQ(PercentileLevel(h, 50), 256u);  // every alpha is 255: half lie below 256 only
  EXPECT_EQ(PercentileLevel(grey, 0), 0u);
  EXPECT_EQ(PercentileLevel(grey, 25), 11u);
  EXPECT_EQ(PercentileLevel(grey, 50), 21u);
  EXPECT_EQ(PercentileLevel(grey, 50.1), 31u);
  EXPECT_EQ(PercentileLevel(grey, 100), 31u);
}

// The definition OpenCV documents for Otsu's method, in exact integer arithmetic: the first t
// maximising the between-class variance, which is proportional to (N S0 - n0 S)^2 / (n0 n1).
__extension__ typedef __int128 Int128;

size_t ExactOtsuLevel(const std::vector<uint64_t>& h) {
  Int128 n = 0, s = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    n += h[i];
    s += static_cast<Int128>(i) * h[i];
  }
  Int128 n0 = 0, s0 = 0, best_num = 0, best_den = 1;
  size_t best = 0;
  for (size_t t = 0; t < h.size(); ++t) {
    n0 += h[t];
    s0 += static_cast<Int128>(t) * h[t];
    if (n0 == 0 || n0 == n) continue;
    const Int128 d = n * s0 - n0 * s;
    const Int128 num = d * d, den = n0 * (n - n0);
    if (num * best_den > best_num * den) {
      best_num = num;
      best_den = den;
      best = t;
    }
  }
  return best + 1;
}

TEST(OtsuLevelTest, MatchesTheDefinitionOnRandomGreyFrames) {
  std::mt19937 rng(5);
  for (int frame = 0; frame < 40; ++frame) {
    // Two or three blobs of grey with noise, as real frames have.
    std::vector<int> grey;
    const int blobs = 2 + frame % 2;
    for (int b = 0; b < blobs; ++b) {
      std::normal_distribution<double> value(static_cast<double>(rng() % 256),
                                             static_cast<double>(4 + rng() % 30));
      const int count = 200 + static_cast<int>(rng() % 2000);
      for (int i = 0; i < count; ++i)
        grey.push_back(std::clamp(static_cast<int>(std::lround(value(rng))), 0, 255));
    }
    const MeasureHistogram h = HistogramOf(Grey8(grey), qz::effect::Channel::kLuminance);
    EXPECT_EQ(OtsuLevel(h), ExactOtsuLevel(h.counts)) << "frame " << frame;
  }
}

// One picture at the three depths, each as the image layer reads a 16-bit file's values: a
// smooth dark peak of half the pixels, a long tail of lighter ones and 1% at white. With a bin per
// 16-bit level, white outnumbers every level of the peak, and the triangle took white for the
// peak (slider 0.9999 where 8-bit gives about 0.39).
std::vector<qz::minihost::World> OnePictureAtEveryDepth() {
  constexpr A_long kSide = 96;
  std::vector<qz::minihost::World> worlds;
  for (PF_PixelFormat format : qz::minihost::kPixelFormats)
    worlds.emplace_back(format, kSide, kSide);
  std::mt19937 rng(3);
  std::normal_distribution<double> peak(0.25, 0.05);
  std::uniform_real_distribution<double> unit(0, 1), tail(0.3, 0.95);
  for (A_long y = 0; y < kSide; ++y)
    for (A_long x = 0; x < kSide; ++x) {
      const double r = unit(rng), v = r < 0.55 ? peak(rng) : r < 0.99 ? tail(rng) : 1.0;
      const auto file = static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
      const auto v8 = static_cast<A_u_char>((file + 128) / 257);
      const auto v16 = static_cast<A_u_short>((file * 32768 + 32767) / 65535);
      const float vf = static_cast<float>(file) / 65535.0f;
      for (qz::minihost::World& world : worlds) switch (world.format()) {
          case PF_PixelFormat_ARGB32: world.At<PF_Pixel8>(x, y) = {255, v8, v8, v8}; break;
          case PF_PixelFormat_ARGB64: world.At<PF_Pixel16>(x, y) = {32768, v16, v16, v16}; break;
          default: world.At<PF_PixelFloat>(x, y) = {1, vf, vf, vf};
        }
    }
  return worlds;
}

// The methods find the same threshold at every depth, on merged bins, and the level found splits
// the frame exactly where its slider value does.
TEST(ChooseTest, ThePictureGetsTheSameThresholdAtEveryDepth) {
  const std::vector<qz::minihost::World> worlds = OnePictureAtEveryDepth();
  for (const AutoMethod method : {AutoMethod::kOtsu, AutoMethod::kTriangle}) {
    const ThresholdChoice eight =
        Choose(HistogramOf(worlds.front(), qz::effect::Channel::kLuminance), {method});
    for (const qz::minihost::World& world : worlds) {
      SCOPED_TRACE(MethodName({method}) + " at depth " + DepthName(world.format()));
      const MeasureHistogram h = HistogramOf(world, qz::effect::Channel::kLuminance);
      const ThresholdChoice choice = Choose(h, {method});
      EXPECT_NEAR(choice.slider / 65536.0, eight.slider / 65536.0, 0.02);
      if (world.format() != PF_PixelFormat_ARGB128) {
        EXPECT_EQ(CountBelow(world, qz::effect::Channel::kLuminance, choice.slider),
                  SumBelow(h, choice.level));
      }
    }
  }
}

// A float frame whose highlights reach 4 times white (40% of the pixels): every level found is
// one the slider holds (the highlights counted at white), and its slider value splits the frame as
// the level does. Otsu separates the two dark groups from the highlights.
TEST(ChooseTest, FloatHighlightsGiveLevelsTheSliderHolds) {
  qz::minihost::World world(PF_PixelFormat_ARGB128, 64, 64);
  std::mt19937 rng(9);
  std::normal_distribution<double> dark(0.1, 0.03), mid(0.45, 0.05);
  std::uniform_real_distribution<double> unit(0, 1), highlight(1.5, 4);
  for (A_long y = 0; y < 64; ++y)
    for (A_long x = 0; x < 64; ++x) {
      const double r = unit(rng);
      const auto v = static_cast<float>(r < 0.3 ? dark(rng) : r < 0.6 ? mid(rng) : highlight(rng));
      world.At<PF_PixelFloat>(x, y) = {v, v, v, v};
    }
  for (const qz::effect::Channel channel :
       {qz::effect::Channel::kLuminance, qz::effect::Channel::kAlpha}) {
    const MeasureHistogram h = HistogramOf(world, channel);
    const double white = channel == qz::effect::Channel::kLuminance ? 385 : 1;
    for (const AutoThreshold& method : {AutoThreshold{AutoMethod::kOtsu},
                                        AutoThreshold{AutoMethod::kTriangle},
                                        AutoThreshold{AutoMethod::kPercentile, 90}}) {
      SCOPED_TRACE(MethodName(method) + " of " + qz::effect::ChannelWord(channel));
      const ThresholdChoice choice = Choose(h, method);
      EXPECT_LE(choice.level_value, white);
      EXPECT_LT(choice.slider, 65536);
      const uint64_t below = CountBelow(world, channel, choice.slider);
      EXPECT_GE(below, SumBelow(h, choice.level));
      EXPECT_LE(below, SumBelow(h, choice.level + 1));
      if (method.method == AutoMethod::kOtsu) {
        EXPECT_GT(choice.level_value, 0.6 * white);
      }
    }
  }
}

std::vector<int32_t> MedianSliders(const std::vector<int32_t>& sliders, int window) {
  std::vector<ThresholdChoice> frames;
  for (int32_t slider : sliders) frames.push_back({0, 0, slider, 0});
  std::vector<int32_t> smoothed;
  for (const ThresholdChoice& choice : MedianOverWindow(frames, window))
    smoothed.push_back(choice.slider);
  return smoothed;
}

// The window is centred, cut at the ends, and takes the lower median of an even count.
TEST(MedianOverWindowTest, CentredCutAndLower) {
  const std::vector<int32_t> flicker = {50, 10, 30, 90, 20};
  EXPECT_EQ(MedianSliders(flicker, 1), flicker);
  EXPECT_EQ(MedianSliders(flicker, 2), (std::vector<int32_t>{10, 10, 30, 20, 20}));
  EXPECT_EQ(MedianSliders(flicker, 3), (std::vector<int32_t>{10, 30, 30, 30, 20}));
  EXPECT_EQ(MedianSliders(flicker, 99), (std::vector<int32_t>{30, 30, 30, 30, 30}));
}

// Float frames of very different ranges, split in every way: the merged parts are exactly the
// histogram of all their pixels at once, and so give the same levels.
TEST(MergeTest, PartsMergeIntoTheWhole) {
  std::vector<qz::minihost::World> frames;
  const float scales[] = {1, 1e-3f, 300, 1, 5e6f, 1};
  for (unsigned i = 0; i < std::size(scales); ++i) {
    frames.push_back(RandomWorld(PF_PixelFormat_ARGB128, 16, 8, 100 + i));
    for (A_long y = 0; y < 8; ++y)
      for (A_long x = 0; x < 16; ++x) frames.back().At<PF_PixelFloat>(x, y).alpha *= scales[i];
  }
  frames.emplace_back(PF_PixelFormat_ARGB128, 16, 8);  // a constant frame of zeros
  for (qz::effect::Channel channel : kChannels) {
    const MeasureHistogram whole = HistogramOf(Stacked(frames), channel);
    for (size_t split = 1; split < frames.size(); ++split) {
      MeasureHistogram first, second;
      for (size_t i = 0; i < frames.size(); ++i)
        Merge(i < split ? first : second, HistogramOf(frames[i], channel));
      MeasureHistogram merged;
      Merge(merged, second);
      Merge(merged, first);
      merged.frames = 1;  // the stacked world was one frame
      ExpectSameHistogram(merged, whole);
      EXPECT_EQ(OtsuLevel(merged), OtsuLevel(whole));
    }
  }
  // Integer depths: counts add.
  std::vector<qz::minihost::World> deep;
  for (unsigned i = 0; i < 3; ++i) deep.push_back(RandomWorld(PF_PixelFormat_ARGB64, 9, 5, i));
  MeasureHistogram merged;
  for (const auto& frame : deep)
    Merge(merged, HistogramOf(frame, qz::effect::Channel::kSaturation));
  merged.frames = 1;
  ExpectSameHistogram(merged, HistogramOf(Stacked(deep), qz::effect::Channel::kSaturation));
}

TEST(MergeTest, RefusesDifferentKinds) {
  MeasureHistogram a = HistogramOf(Grey8({1, 2}), qz::effect::Channel::kLuminance);
  EXPECT_THROW(Merge(a, HistogramOf(Grey8({1, 2}), qz::effect::Channel::kRgb)),
               std::invalid_argument);
  EXPECT_THROW(Merge(a, HistogramOf(qz::minihost::World(PF_PixelFormat_ARGB64, 1, 1),
                                    qz::effect::Channel::kLuminance)),
               std::invalid_argument);
}

TEST(HistogramJsonTest, RoundTripsEveryDepth) {
  for (PF_PixelFormat format : qz::minihost::kPixelFormats) {
    const MeasureHistogram h =
        HistogramOf(RandomWorld(format, 13, 7, 3), qz::effect::Channel::kSaturation);
    const nlohmann::json json = nlohmann::json::parse(ToJson(h).dump());
    ExpectSameHistogram(HistogramFromJson(json), h);
  }
  qz::minihost::World nan(PF_PixelFormat_ARGB128, 1, 1);
  nan.At<PF_PixelFloat>(0, 0) = {kNaN, kNaN, kNaN, kNaN};
  const MeasureHistogram empty = HistogramOf(nan, qz::effect::Channel::kAlpha);
  ExpectSameHistogram(HistogramFromJson(ToJson(empty)), empty);
}

struct BadJsonCase {
  const char* name;
  const char* field;  // replaced in a valid float histogram's JSON
  const char* value;  // JSON text; empty to remove the field
  const char* message;
};

const BadJsonCase kBadJson[] = {
    {"UnknownDepth", "depth", R"("12")", "unknown depth"},
    {"UnknownChannel", "channel", R"("red")", "unknown channel"},
    {"MissingCounts", "counts", "", "\"counts\""},
    {"ShortCounts", "counts", "[1, 2]", "2 counts"},
    {"NegativeFrames", "frames", "-1", "\"frames\""},
    {"FractionalFrames", "frames", "1.5", "\"frames\""},
    {"HugeExponent", "bin_exponent", "99999999999", "\"bin_exponent\""},
    {"WrongGrid", "bin_exponent", "3", "do not fit"},
    {"WrongOrigin", "bin_origin", "7", "do not fit"},
    {"MinAboveMax", "min", "2e9", "do not fit"},
    {"NullMax", "max", "null", "\"max\""},
};

class HistogramJsonRejectTest : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(HistogramJsonRejectTest, SaysWhatIsWrong) {
  const BadJsonCase& c = GetParam();
  nlohmann::json json = ToJson(HistogramOf(RandomWorld(PF_PixelFormat_ARGB128, 8, 8, 1),
                                           qz::effect::Channel::kAlpha));
  if (*c.value) json[c.field] = nlohmann::json::parse(c.value);
  else json.erase(c.field);
  try {
    HistogramFromJson(json);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, HistogramJsonRejectTest, ::testing::ValuesIn(kBadJson),
                         CaseName());

TEST(HistogramJsonTest, RejectsCountsOutsideTheExtremes) {
  nlohmann::json json = ToJson(HistogramOf(Grey8({1, 2}), qz::effect::Channel::kLuminance));
  json["depth"] = "float";
  json["counts"] = std::vector<uint64_t>(4096, 1);
  json.update({{"bin_exponent", -24}, {"bin_origin", 0}, {"min", 0.0}, {"max", 0.0},
               {"non_finite", 0}, {"below_zero", 0}, {"above_white", 0}});
  EXPECT_THROW(HistogramFromJson(json), std::invalid_argument);
}

}  // namespace
