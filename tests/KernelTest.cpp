// SPDX-License-Identifier: GPL-2.0-or-later
// The twelve kernels: the defined results at the edges of each depth, and agreement with a
// plain branching model of the threshold rule over random and special pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "CaseName.h"
#include "../aex/render/ThresholdKernels.h"
#include "../validator/RandomFrames.h"

namespace {

using namespace qz::render;
using qz::effect::Channel;
using qz::effect::MakeThresholds;
using qz::effect::Thresholds;

// Pushes single pixels through the threshold kernels of three depths and compares every output
// byte with what the rule says. The edge tables give the expected pixel by hand, while the model
// tests compute it from the same Thresholds with plain branches, so kernel and model share their
// settings but not their arithmetic. Both routes go through RunKernel and ExpectSame. The last
// tests leave pixels aside and check the mode lookup and the numbers MakeThresholds derives. The
// rule throughout is that a measure strictly below the threshold gives low, and that an equal or
// NaN measure gives high.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();


// Takes the kernel and the settings by value, so each call works on its own copies and no state
// passes from one pixel to the next.
template <typename Pixel, typename Func>
Pixel RunKernel(Func kernel, Thresholds s, Pixel in) {
  Pixel out;
  // Filled with a pattern first, so that a channel the kernel forgets to write shows up as 0x5A
  // bytes in the comparison instead of as whatever the stack held.
  std::memset(&out, 0x5A, sizeof out);
  // EXPECT rather than ASSERT, because the fatal form can only be used in a function that returns
  // void.
  EXPECT_EQ(kernel(&s, 0, 0, &in, &out), PF_Err_NONE);
  return out;
}

// For messages only. std::to_string prints a float with six decimals, so a subnormal reads as
// 0.000000 and two pixels that differ may print alike.
template <typename Pixel>
std::string Show(const Pixel& p) {
  return "{" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " +
         std::to_string(p.green) + ", " + std::to_string(p.blue) + "}";
}

// Compares bytes, not values: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same
// bits. Channels that a kernel copies must therefore come through bit for bit.
template <typename Pixel>
void ExpectSame(const Pixel& actual, const Pixel& expected) {
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
      << "got " << Show(actual) << ", expected " << Show(expected);
}

// One pixel through one kernel at a threshold on the depth's own scale (integer or float).
template <typename Depth>
struct KernelCase {
  const char* name;
  typename Depth::PixelFunc kernel;
  // Used exactly as written, with no rounding or scaling. For luminance it must already include
  // the factor 385, the sum of the channel weights: grey 128 in 8 bits is 128 * 385 = 49280.
  typename Depth::Measure threshold;
  bool invert;
  typename Depth::Pixel in, expected;
};

template <typename Depth>
class KernelEdgeTest : public ::testing::TestWithParam<KernelCase<Depth>> {
 protected:
  // Runs the case of the current parameter. MakeThresholds is called only to set the low and high
  // outputs from the invert flag. Its threshold is then replaced by the case's own, which lets a
  // table hold values that no slider position would give.
  void Check() {
    const KernelCase<Depth>& c = this->GetParam();
    Thresholds s = MakeThresholds(0.0, 0, c.invert, false);
    // The float kernels are tested through thresholdF and the integer ones through threshold, so
    // only the field that belongs to the depth is replaced.
    if constexpr (std::is_same_v<Depth, DepthFloat>) s.thresholdF = c.threshold;
    else s.threshold = c.threshold;
    ExpectSame(RunKernel(c.kernel, s, c.in), c.expected);
  }
};

// Pixels are alpha, red, green, blue. Most cases sit in pairs one step apart around equality: grey
// 127 measures 127 * 385 = 48895, below 49280, and grey 128 meets it exactly and turns white. Pure
// red measures 117 * 255 = 29835, which is high at that threshold and low at one more. At 256 *
// 385 = 98560 even white, at 98175, is below.
constexpr KernelCase<Depth8> kCases8[] = {
    {"LuminanceGrey128IsWhite", LuminanceKernel8, 49280, false, {77, 128, 128, 128}, {77, 255, 255, 255}},
    {"LuminanceGrey127IsBlack", LuminanceKernel8, 49280, false, {77, 127, 127, 127}, {77, 0, 0, 0}},
    {"LuminanceInvertedGrey127IsWhite", LuminanceKernel8, 49280, true, {9, 127, 127, 127}, {9, 255, 255, 255}},
    {"LuminanceWeightsPairWithChannels", LuminanceKernel8, 117 * 255, false, {1, 255, 0, 0}, {1, 255, 255, 255}},
    {"LuminanceGreenWeightIsNotRed", LuminanceKernel8, 117 * 255 + 1, false, {1, 255, 0, 0}, {1, 0, 0, 0}},
    {"RgbEachChannel", RgbKernel8, 128, false, {3, 200, 100, 50}, {3, 255, 0, 0}},
    {"RgbInverted", RgbKernel8, 128, true, {3, 200, 100, 50}, {3, 0, 255, 255}},
    {"RgbEqualIsNotBelow", RgbKernel8, 128, false, {3, 128, 127, 129}, {3, 255, 0, 255}},
    {"SaturationOfGreyIsZero", SaturationKernel8, 1, false, {4, 90, 90, 90}, {4, 0, 0, 0}},
    {"SaturationOfGreyAtZero", SaturationKernel8, 0, false, {4, 90, 90, 90}, {4, 255, 255, 255}},
    {"SaturationMaxMinusMinEqual", SaturationKernel8, 190, false, {5, 10, 200, 50}, {5, 255, 255, 255}},
    {"SaturationMaxMinusMinBelow", SaturationKernel8, 191, false, {5, 10, 200, 50}, {5, 0, 0, 0}},
    {"AlphaBelowKeepsColour", AlphaKernel8, 128, false, {100, 1, 2, 3}, {0, 1, 2, 3}},
    {"AlphaInverted", AlphaKernel8, 128, true, {100, 1, 2, 3}, {255, 1, 2, 3}},
    {"AlphaEqualIsOpaque", AlphaKernel8, 128, false, {128, 1, 2, 3}, {255, 1, 2, 3}},
    {"AllBelowAtThreshold256", LuminanceKernel8, 256 * 385, false, {255, 255, 255, 255}, {255, 0, 0, 0}},
};

using Kernel8Test = KernelEdgeTest<Depth8>;
// One alias per depth, since TEST_P takes the fixture as a plain name and pastes it into the names
// it generates. The body is the same for all three.
TEST_P(Kernel8Test, GivesDefinedPixel) { Check(); }
INSTANTIATE_TEST_SUITE_P(Edges, Kernel8Test, ::testing::ValuesIn(kCases8),
                         CaseName());

// High is 32768 here, not 65535. Inputs above 32768 are still measured as they are, and a copied
// channel keeps them: the alpha cases expect blue 65535 back unchanged. The luminance threshold
// 6308225 is 16385 * 385, so grey 16384, at 6307840, is the last black one.
constexpr KernelCase<Depth16> kCases16[] = {
    {"LuminanceGrey16384IsBlack", LuminanceKernel16, 6308225, false, {7, 16384, 16384, 16384}, {7, 0, 0, 0}},
    {"LuminanceGrey16385IsWhite", LuminanceKernel16, 6308225, false, {7, 16385, 16385, 16385}, {7, 32768, 32768, 32768}},
    {"LuminanceInverted", LuminanceKernel16, 6308225, true, {7, 16384, 16384, 16384}, {7, 32768, 32768, 32768}},
    {"LuminanceAboveWhiteIsWhite", LuminanceKernel16, 32769 * 385, false, {7, 65535, 65535, 65535}, {7, 32768, 32768, 32768}},
    {"RgbEachChannel", RgbKernel16, 16385, false, {8, 32768, 16384, 16385}, {8, 32768, 0, 32768}},
    {"RgbInverted", RgbKernel16, 16385, true, {8, 32768, 16384, 16385}, {8, 0, 32768, 0}},
    {"SaturationOfGreyIsZero", SaturationKernel16, 1, false, {9, 500, 500, 500}, {9, 0, 0, 0}},
    {"SaturationMaxMinusMin", SaturationKernel16, 30000, false, {9, 2768, 32768, 10000}, {9, 32768, 32768, 32768}},
    {"AlphaBelowKeepsColour", AlphaKernel16, 16385, false, {16384, 1, 2, 65535}, {0, 1, 2, 65535}},
    {"AlphaInverted", AlphaKernel16, 16385, true, {16384, 1, 2, 65535}, {32768, 1, 2, 65535}},
};

using Kernel16Test = KernelEdgeTest<Depth16>;
TEST_P(Kernel16Test, GivesDefinedPixel) { Check(); }
INSTANTIATE_TEST_SUITE_P(Edges, Kernel16Test, ::testing::ValuesIn(kCases16),
                         CaseName());

// The top threshold, 1.000030517578125, is 32769/32768, so a channel of exactly 1.0 is below it
// and goes low, while 2.0 stays high. Half grey measures 0.5 * 385 = 192.5, just under
// 192.5058746337890625. "High" in the inverted cases means the not-below side, whose output is
// then 0.
const KernelCase<DepthFloat> kCasesFloat[] = {
    {"LuminanceHalfGreyIsBlack", LuminanceKernelFloat, 192.5058746337890625f, false, {1, 0.5f, 0.5f, 0.5f}, {1, 0, 0, 0}},
    {"LuminanceNaNIsHigh", LuminanceKernelFloat, 192.5f, false, {1, kNaN, 0, 0}, {1, 1, 1, 1}},
    {"LuminanceNaNInvertedIsHigh", LuminanceKernelFloat, 192.5f, true, {1, 0, kNaN, 0}, {1, 0, 0, 0}},
    {"LuminanceMinusInfinityIsLow", LuminanceKernelFloat, 0, false, {1, -kInf, 0, 0}, {1, 0, 0, 0}},
    {"LuminanceOppositeInfinitiesAreNaN", LuminanceKernelFloat, 1e9f, false, {1, kInf, 0, -kInf}, {1, 1, 1, 1}},
    {"LuminanceAboveOneNotClamped", LuminanceKernelFloat, 400.0f, false, {0.5f, 2, 2, 2}, {0.5f, 1, 1, 1}},
    {"RgbAboveOneIsHighAtMaximum", RgbKernelFloat, 1.000030517578125f, false, {1, 2.0f, 1.0f, 1.000030517578125f}, {1, 1, 0, 1}},
    {"RgbNegativeIsLowAtZero", RgbKernelFloat, 0, false, {1, -0.5f, 0, -0.0f}, {1, 0, 1, 1}},
    {"RgbNaNIsHigh", RgbKernelFloat, 0.5f, false, {1, kNaN, 0.25f, 0.75f}, {1, 1, 0, 1}},
    {"RgbNaNInvertedIsHigh", RgbKernelFloat, 0.5f, true, {1, kNaN, 0.25f, 0.75f}, {1, 0, 1, 0}},
    {"SaturationNegativeAndAboveOne", SaturationKernelFloat, 2.9f, false, {1, -1, 0, 2}, {1, 1, 1, 1}},
    // With NaN green the tree takes blue - red, where max - min would be NaN.
    {"SaturationTreeWithNaNGreen", SaturationKernelFloat, 0.8f, false, {1, 0.2f, kNaN, 0.9f}, {1, 0, 0, 0}},
    {"SaturationTreeWithNaNGreenHigh", SaturationKernelFloat, 0.5f, false, {1, 0.2f, kNaN, 0.9f}, {1, 1, 1, 1}},
    {"SaturationTreeNegativeResult", SaturationKernelFloat, 0, false, {1, 0.9f, kNaN, 0.2f}, {1, 0, 0, 0}},
    {"AlphaNaNIsHigh", AlphaKernelFloat, 0.5f, false, {kNaN, 0.1f, -2, kInf}, {1, 0.1f, -2, kInf}},
    {"AlphaSubnormalAboveZero", AlphaKernelFloat, 0, false, {std::numeric_limits<float>::denorm_min(), 0, 0, 0}, {1, 0, 0, 0}},
    {"AlphaNegativeZeroIsNotBelowZero", AlphaKernelFloat, 0, true, {-0.0f, 0, 0, 0}, {0, 0, 0, 0}},
    {"AlphaBelowKeepsColour", AlphaKernelFloat, 0.5f, false, {0.25f, 3, 4, 5}, {0, 3, 4, 5}},
};

using KernelFloatTest = KernelEdgeTest<DepthFloat>;
TEST_P(KernelFloatTest, GivesDefinedPixel) { Check(); }
INSTANTIATE_TEST_SUITE_P(Edges, KernelFloatTest, ::testing::ValuesIn(kCasesFloat),
                         CaseName());

// --- agreement with a branching model ---------------------------------------------------------

// The rule as plainly stated: measure, compare, write low or high; the copied channels pass.
template <typename Depth>
struct Model;

template <>
struct Model<Depth8> {
  static bool Below(const Thresholds& s, int64_t m) { return m < s.threshold; }
  static bool ChannelBelow(const Thresholds& s, int64_t c) { return c < s.threshold; }
  // mask8 is all ones normally and 0 when inverted. Normal and below gives true == true, so 0.
  // Inverted and below gives true == false, so 255.
  static A_u_char Value(const Thresholds& s, bool below) {
    return below == (s.mask8 != 0) ? 0 : 255;
  }
};
template <>
struct Model<Depth16> {
  static bool Below(const Thresholds& s, int64_t m) { return m < s.threshold; }
  static bool ChannelBelow(const Thresholds& s, int64_t c) { return c < s.threshold; }
  static A_u_short Value(const Thresholds& s, bool below) {
    return below ? s.low16 : s.high16;
  }
};
template <>
struct Model<DepthFloat> {
  // With gradual underflow the difference of two unequal finite floats is never zero, so its sign
  // tells the same as m < thresholdF. Equal infinities subtract to NaN, which is not less than
  // zero and so counts as not below, just as equal finite values do.
  static bool Below(const Thresholds& s, float m) {
    return !std::isnan(m) && m - s.thresholdF < 0.0f;
  }
  static bool ChannelBelow(const Thresholds& s, float c) {
    return !std::isnan(c) && c < s.thresholdF;
  }
  static float Value(const Thresholds& s, bool below) { return below ? s.lowF : s.highF; }
};

// Largest minus smallest, found by comparisons. For 10, 200, 50 the first test fails, green beats
// blue, blue beats red, and the result is 200 - 10 = 190. The order of the tests matters once a
// NaN is present: each comparison with it is false, and that decides which two channels are
// subtracted. Rewriting this as max - min would change those results.
template <typename M>
M ModelSaturation(M r, M g, M b) {
  if (r > g) {
    if (r > b) return g > b ? r - b : r - g;
    return b - g;
  }
  if (g > b) return b > r ? g - r : g - b;
  return b - r;
}

// The float measure against the tree over every triple of the values where its branches part:
// equal values, signed zeros, infinities, NaN in each place, a subnormal. Only the sign of a zero
// measure and the bits of a NaN may differ, which no threshold can tell apart.
TEST(SaturationMeasureTest, EveryTripleOfEdgeValuesGivesTheTreesMeasure) {
  // Ten values in three places give 1000 triples.
  const float edges[] = {0.0f, -0.0f, 0.5f, 1.0f, -0.5f, 2.0f, kNaN,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min()};
  for (float r : edges)
    for (float g : edges)
      for (float b : edges) {
        const float tree = ModelSaturation(r, g, b);
        const float measure = qz::effect::Saturation(r, g, b);
        // NaN never equals itself, so it needs its own check. EXPECT_EQ on the rest treats 0.0 and
        // -0.0 as equal, which allows the sign of a zero to differ.
        if (std::isnan(tree)) EXPECT_TRUE(std::isnan(measure)) << r << " " << g << " " << b;
        else EXPECT_EQ(measure, tree) << r << " " << g << " " << b;
      }
}

// Integer depths are measured in 64 bits, where 65535 * 385 is far from overflowing. Floats stay
// in single precision, so that rounding takes part in the comparison.
template <typename Depth>
typename Depth::Pixel ModelPixel(Channel mode, const Thresholds& s,
                                 const typename Depth::Pixel& in) {
  using Mo = Model<Depth>;
  using M = std::conditional_t<std::is_same_v<Depth, DepthFloat>, float, int64_t>;
  // Starting from the input is what passes the other channels through: alpha in the colour modes,
  // the colours in alpha mode.
  typename Depth::Pixel out = in;
  if (mode == Channel::kAlpha) {
    out.alpha = Mo::Value(s, Mo::Below(s, M(in.alpha)));
  } else if (mode == Channel::kRgb) {
    out.red = Mo::Value(s, Mo::ChannelBelow(s, M(in.red)));
    out.green = Mo::Value(s, Mo::ChannelBelow(s, M(in.green)));
    out.blue = Mo::Value(s, Mo::ChannelBelow(s, M(in.blue)));
  } else {
    // Green and red are added first and blue last. Float addition depends on that order, so
    // changing it could move a measure across a threshold and break agreement with the kernels.
    const M m = mode == Channel::kLuminance
                    ? (M(in.green) * M(204) + M(in.red) * M(117)) + M(in.blue) * M(64)
                    : ModelSaturation(M(in.red), M(in.green), M(in.blue));
    out.red = out.green = out.blue = Mo::Value(s, Mo::Below(s, m));
  }
  return out;
}

// These overloads turn a depth type into its pixel format at the call. The argument only selects
// the overload and its value is not read.
PF_PixelFormat FormatOfDepth(Depth8) { return PF_PixelFormat_ARGB32; }
PF_PixelFormat FormatOfDepth(Depth16) { return PF_PixelFormat_ARGB64; }
PF_PixelFormat FormatOfDepth(DepthFloat) { return PF_PixelFormat_ARGB128; }

template <typename Depth>
class KernelModelTest : public ::testing::Test {};
using Depths = ::testing::Types<Depth8, Depth16, DepthFloat>;
TYPED_TEST_SUITE(KernelModelTest, Depths);

TYPED_TEST(KernelModelTest, EveryMeasureAgreesWithTheBranchingModel) {
  using Depth = TypeParam;
  qz::minihost::World pixels(FormatOfDepth(Depth{}), 64, 64);
  qz::validator::FillRandom(pixels, 7);
  for (const qz::effect::ChannelName& name : qz::effect::kChannelNames)
    for (double t : {0.0, 0.25, 0.5, 0.74, 1.0})
      for (bool invert : {false, true}) {
        // The sum weighted by 204, 117 and 64 is not divided by 385, so the last argument asks for
        // a threshold multiplied by 385 instead. It has to be true for luminance and false for the
        // other measures.
        const Thresholds s =
            MakeThresholds(t, Depth::kScale, invert, name.channel == Channel::kLuminance);
        const auto kernel = qz::render::KernelFor<Depth>(name.channel);
        for (A_long y = 0; y < 64; ++y)
          for (A_long x = 0; x < 64; ++x) {
            const auto& in = pixels.At<typename Depth::Pixel>(x, y);
            SCOPED_TRACE(std::string(name.word) + " t " + std::to_string(t) +
                         (invert ? " inverted " : " ") + Show(in));
            ExpectSame(RunKernel(kernel, s, in), ModelPixel<Depth>(name.channel, s, in));
            // Stops at the first pixel that differs, since a wrong kernel would otherwise report
            // up to 4096 failures for each setting.
            if (::testing::Test::HasFailure()) return;
          }
      }
}

// Subnormal channels where the float luminance kernel may read them as zero, and where it may not:
// each alone and against the others, the smallest and largest subnormal of either sign, products
// that cancel exactly to zero before a subnormal blue, and tiny normal channels whose sum a
// subnormal moves. Each pixel against thresholds at its own measure and either side of it, at zero
// and tiny values of both signs, either side of 2^-32, at the slider's smallest step, NaN and the
// infinities, normal and inverted; all four measures.
struct SubnormalPixel {
  const char* name;
  PF_PixelFloat in;
};
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();
// Exponent bits all zero and all 23 fraction bits set: one step below 2^-126, the smallest normal
// float.
const float kLargestSubnormal = std::bit_cast<float>(0x007FFFFFu);
// In MovesATinySum blue contributes 2^-124 * 64 = 2^-118, where neighbouring floats are 2^-141
// apart, or 256 * 2^-149. Green adds 204 * 2^-149, more than half a step, so the sum rounds up.
// Reading green as zero would lose that step.
const SubnormalPixel kSubnormalPixels[] = {
    {"RedSmallest", {1, kDenorm, 0, 0}},
    {"GreenSmallestNegative", {1, 0, -kDenorm, 0}},
    {"BlueLargest", {1, 0, 0, kLargestSubnormal}},
    {"EveryChannelLargestNegative", {1, -kLargestSubnormal, -kLargestSubnormal, -kLargestSubnormal}},
    {"BesideHalf", {1, kDenorm, 0.5f, -kLargestSubnormal}},
    // 117 * 2^-20 * 204 and -204 * 2^-20 * 117 cancel exactly: the measure is blue's product.
    {"CancelledBeforeNegativeBlue", {1, -204 * 0x1p-20f, 117 * 0x1p-20f, -kDenorm}},
    {"CancelledBeforeBlue", {1, 204 * 0x1p-20f, -117 * 0x1p-20f, kLargestSubnormal}},
    // 2^-118 + 204 * 2^-149 rounds one step above 2^-118.
    {"MovesATinySum", {1, 0, kDenorm, 0x1p-124f}},
    {"AgainstTheSmallestNormal", {1, -kLargestSubnormal, 0x1p-126f, 0}},
    {"SubnormalAlpha", {kDenorm, 0.25f, -kDenorm, 0}},
};

class SubnormalKernelTest : public ::testing::TestWithParam<SubnormalPixel> {};
TEST_P(SubnormalKernelTest, AgreesWithTheRuleAtEveryThreshold) {
  const PF_PixelFloat& in = GetParam().in;
  // Must use the same order of operations as ModelPixel, or the thresholds beside it would miss
  // the pixel's real luminance. At the measure itself the result is high, one float above it low,
  // and one float below it high again.
  const float measure = (in.green * 204.0f + in.red * 117.0f) + in.blue * 64.0f;
  const float thresholds[] = {measure, std::nextafter(measure, kInf), std::nextafter(measure, -kInf),
                              0.0f, -0.0f, 0x1p-145f, -0x1p-145f, 0x1p-33f, 0x1p-32f, -0x1p-32f,
                              0x1p-16f, 192.5f, kNaN, kInf, -kInf};
  for (const qz::effect::ChannelName& name : qz::effect::kChannelNames)
    for (float threshold : thresholds)
      for (bool invert : {false, true}) {
        Thresholds s = MakeThresholds(0.0, 0, invert, false);
        // Set directly, because NaN, the infinities and the neighbours of a measure are wanted
        // exactly, without MakeThresholds scaling them.
        s.thresholdF = threshold;
        SCOPED_TRACE(::testing::Message() << name.word << " at " << std::hexfloat << threshold
                                          << (invert ? " inverted" : ""));
        // The expected pixel comes from the model for every mode, although the first three
        // thresholds are built around the luminance measure alone.
        ExpectSame(RunKernel(KernelFor<DepthFloat>(name.channel), s, in),
                   ModelPixel<DepthFloat>(name.channel, s, in));
      }
}
INSTANTIATE_TEST_SUITE_P(Pixels, SubnormalKernelTest, ::testing::ValuesIn(kSubnormalPixels),
                         CaseName());

// The lookup has to reject values on both sides of the table, including the nearest ones, 0 and 5,
// and a negative one. Callers get a null pointer for these, so a mode that may be out of range
// needs a check before the call.
TEST(KernelForTest, ModesOutsideTheTableHaveNoKernel) {
  for (const Channel mode : {Channel{0}, Channel{5}, Channel{-1}, Channel{1000}}) {
    EXPECT_EQ(qz::render::KernelFor<Depth8>(mode), nullptr);
    EXPECT_EQ(qz::render::KernelFor<Depth16>(mode), nullptr);
    EXPECT_EQ(qz::render::KernelFor<DepthFloat>(mode), nullptr);
  }
  EXPECT_EQ(qz::render::KernelFor<Depth8>(Channel::kLuminance), LuminanceKernel8);
  EXPECT_EQ(qz::render::KernelFor<Depth16>(Channel::kRgb), RgbKernel16);
  EXPECT_EQ(qz::render::KernelFor<DepthFloat>(Channel::kSaturation),
            SaturationKernelFloat);
  EXPECT_EQ(qz::render::KernelFor<DepthFloat>(Channel::kAlpha), AlphaKernelFloat);
}

// --- thresholds of a frame --------------------------------------------------------------------

struct SettingsCase {
  const char* name;
  double t;
  int32_t threshold8, threshold16;
  float thresholdF;
};
const SettingsCase kSettingsCases[] = {
    {"Zero", 0.0, 0, 0, 0.0f},
    {"Half", 0.5, 128, 16385, 0.5000152587890625f},
    {"One", 1.0, 256, 32769, 1.000030517578125f},
    // floor, not truncation, below zero: -0.01 * 256 + 0.5 = -2.06
    {"NegativeRoundsDown", -0.01, -3, -328, float(-0.01 * 1.000030517578125)},
};

class ThresholdSettingsTest : public ::testing::TestWithParam<SettingsCase> {};
// The float results are compared exactly, with no tolerance, so a change in the order or precision
// of the scaling can fail here.
TEST_P(ThresholdSettingsTest, ScalesPerDepth) {
  const SettingsCase& c = GetParam();
  EXPECT_EQ(MakeThresholds(c.t, 256, false, false).threshold, c.threshold8);
  EXPECT_EQ(MakeThresholds(c.t, 32769, false, false).threshold, c.threshold16);
  EXPECT_EQ(MakeThresholds(c.t, 0, false, false).thresholdF, c.thresholdF);
  // A scale of 0 leaves only the rounding term, and floor(0.5) is 0, whatever t is.
  EXPECT_EQ(MakeThresholds(c.t, 0, false, false).threshold, 0);
  // Rounding comes before the factor 385. For -0.01 that gives -3 * 385 = -1155, where rounding
  // the full product would give -986.
  EXPECT_EQ(MakeThresholds(c.t, 256, false, true).threshold, c.threshold8 * 385);
  EXPECT_EQ(MakeThresholds(c.t, 0, false, true).thresholdF, c.thresholdF * 385.0f);
}
INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdSettingsTest, ::testing::ValuesIn(kSettingsCases),
                         CaseName());

// A plain TEST may share this suite name because the parameterised tests are registered under the
// prefix "Thresholds/". A test filter has to allow for both forms.
TEST(ThresholdSettingsTest, InvertSwapsLowAndHigh) {
  const Thresholds normal = MakeThresholds(0.5, 256, false, false);
  const Thresholds inverted = MakeThresholds(0.5, 256, true, false);
  EXPECT_EQ(normal.mask8, 0xFFFFFFFFu);
  EXPECT_EQ(inverted.mask8, 0u);
  EXPECT_EQ(normal.high16, 32768);
  EXPECT_EQ(normal.low16, 0);
  EXPECT_EQ(inverted.high16, 0);
  EXPECT_EQ(inverted.low16, 32768);
  EXPECT_EQ(normal.highF, 1.0f);
  EXPECT_EQ(normal.lowF, 0.0f);
  EXPECT_EQ(inverted.highF, 0.0f);
  EXPECT_EQ(inverted.lowF, 1.0f);
}

TEST(ThresholdSettingsTest, LuminanceFloatThresholdOfHalf) {
  EXPECT_EQ(MakeThresholds(0.5, 0, false, true).thresholdF, 192.5058746337890625f);
  // Far outside the slider's range the 32-bit product wraps as the host's integers do.
  EXPECT_EQ(MakeThresholds(32767.0, 32769, false, true).threshold,
            static_cast<int32_t>(uint32_t(1073741823) * 385u));
}

}  // namespace
