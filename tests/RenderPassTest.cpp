// SPDX-License-Identifier: GPL-2.0-or-later
// The render passes through the linked MainEntry: thresholds at the ends and middle of the range
// at each depth, the copy short-cut, the host's blend, and popup values outside the table.
#include <cstring>

#include "CaseName.h"
#include "../minihost/World.h"
#include "HostFixture.h"

namespace {

using qz::minihost::CommandRecord;
using qz::minihost::RenderPath;
using qz::minihost::World;

class RenderPassTest : public HostFixture {
 protected:
  // Renders by the classic path and returns the RENDER command's record.
  CommandRecord Render(World& in, World& out, const Params& p) {
    SetParams(host, p);
    std::vector<CommandRecord> log;
    EXPECT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out, {}, &log), PF_Err_NONE);
    return log.at(0);
  }
};

// Four probes per depth, thresholded by the RGB measure: zero, just below the middle, just above
// it, and white; in red, green and blue of one pixel and red of another.
struct ThresholdCase {
  const char* name;
  double t;
  bool below[4];
};
constexpr ThresholdCase kThresholdCases[] = {
    {"ZeroNothingBelow", 0.0, {false, false, false, false}},
    {"HalfSplitsAtTheMiddle", 0.5, {true, true, false, false}},
    {"OneEverythingBelow", 1.0, {true, true, true, true}},
};

class ThresholdTableTest : public RenderPassTest,
                           public ::testing::WithParamInterface<ThresholdCase> {
 protected:
  template <typename Pixel, typename Channel>
  void Check(PF_PixelFormat format, const Channel (&probes)[4], Channel white) {
    World in(format, 2, 1), out(format, 2, 1);
    const ThresholdCase& c = GetParam();
    in.At<Pixel>(0, 0) = {white, probes[0], probes[1], probes[2]};
    in.At<Pixel>(1, 0) = {white, probes[3], white, white};
    Render(in, out, {.threshold = c.t, .channel = static_cast<A_long>(qz::effect::Channel::kRgb)});
    const Pixel a = out.At<Pixel>(0, 0), b = out.At<Pixel>(1, 0);
    const Channel got[4] = {a.red, a.green, a.blue, b.red};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(got[i], c.below[i] ? Channel(0) : white) << PF_PixelFormatName(format) << " probe " << i;
  }
};

TEST_P(ThresholdTableTest, EachDepth) {
  Check<PF_Pixel8, A_u_char>(PF_PixelFormat_ARGB32, {0, 127, 128, 255}, 255);
  Check<PF_Pixel16, A_u_short>(PF_PixelFormat_ARGB64, {0, 16384, 16385, 32768}, 32768);
  Check<PF_PixelFloat, float>(PF_PixelFormat_ARGB128, {0.0f, 0.5f, 0.50002f, 1.0f}, 1.0f);
}
INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdTableTest, ::testing::ValuesIn(kThresholdCases),
                         CaseName());

TEST_F(RenderPassTest, NegativeFloatIsBelowAtThresholdZero) {
  World in(PF_PixelFormat_ARGB128, 1, 1), out(PF_PixelFormat_ARGB128, 1, 1);
  in.At<PF_PixelFloat>(0, 0) = {1, -0.25f, 0, 2};
  Render(in, out, {.threshold = 0.0, .channel = static_cast<A_long>(qz::effect::Channel::kRgb)});
  EXPECT_EQ(out.At<PF_PixelFloat>(0, 0).red, 0.0f);
  EXPECT_EQ(out.At<PF_PixelFloat>(0, 0).green, 1.0f);
}

TEST_F(RenderPassTest, FullBlendCopiesWithoutAnySuite) {
  for (PF_Fixed blend : {0x10000, 0xFFFF}) {
    World in(PF_PixelFormat_ARGB64, 3, 2), out(PF_PixelFormat_ARGB64, 3, 2);
    in.At<PF_Pixel16>(1, 1) = {1, 2, 3, 4};
    const CommandRecord record = Render(in, out, {.blend = blend});
    EXPECT_EQ(out.Pixels(), in.Pixels());
    EXPECT_EQ(CountCalls(record, "copy"), 1);
    EXPECT_EQ(CountCalls(record, "AcquireSuite PF iterate"), 0);
    EXPECT_EQ(CountCalls(record, "iterate"), 0);
  }
}

TEST_F(RenderPassTest, NoBlendAtZero) {
  World in(PF_PixelFormat_ARGB32, 1, 1), out(PF_PixelFormat_ARGB32, 1, 1);
  const CommandRecord record = Render(in, out, {.blend = 0});
  EXPECT_EQ(CountCalls(record, "blend"), 0);
  EXPECT_EQ(CountCalls(record, "iterate"), 1);
}

TEST_F(RenderPassTest, HalfBlendMixesTheThresholdedFrameWithTheInput) {
  World in(PF_PixelFormat_ARGB32, 2, 1), out(PF_PixelFormat_ARGB32, 2, 1);
  in.At<PF_Pixel8>(0, 0) = {200, 200, 100, 50};
  in.At<PF_Pixel8>(1, 0) = {10, 0, 0, 0};
  const CommandRecord record =
      Render(in, out, {.channel = static_cast<A_long>(qz::effect::Channel::kRgb), .blend = 0x8000});
  EXPECT_EQ(CountCalls(record, "blend 32768"), 1);
  // (thresholded * 0x8000 + input * 0x8000 + 0x8000) >> 16 per channel, alpha included
  const PF_Pixel8 a = out.At<PF_Pixel8>(0, 0), b = out.At<PF_Pixel8>(1, 0);
  EXPECT_EQ((std::vector<int>{a.alpha, a.red, a.green, a.blue}), (std::vector<int>{200, 228, 50, 25}));
  EXPECT_EQ((std::vector<int>{b.alpha, b.red, b.green, b.blue}), (std::vector<int>{10, 0, 0, 0}));
}

TEST_F(RenderPassTest, ChannelOutsideTheTableRunsNoKernel) {
  for (A_long channel : {0, 5}) {
    World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
    in.At<PF_Pixel8>(0, 0) = {255, 255, 255, 255};
    const std::vector<uint8_t> untouched = out.Pixels();
    CommandRecord record = Render(in, out, {.channel = channel});
    EXPECT_EQ(CountCalls(record, "AcquireSuite PF Iterate8"), 0);
    EXPECT_EQ(out.Pixels(), untouched);

    World blended(PF_PixelFormat_ARGB32, 2, 2);
    record = Render(in, blended, {.channel = channel, .blend = 0x8000});
    EXPECT_EQ(CountCalls(record, "blend"), 1);
    EXPECT_EQ(blended.At<PF_Pixel8>(0, 0).red, (0xA5 * 0x8000 + 255 * 0x8000 + 0x8000) >> 16);
  }
}

TEST_F(RenderPassTest, MissingIterateSuiteFailsWith516) {
  host.options().unavailable_suites = {kPFIterate8Suite};
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  SetParams(host, {});
  EXPECT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(RenderPassTest, OnlyTheExtentIsRendered) {
  qz::minihost::WorldLayout layout{.row_padding = 12, .extent = PF_LRect{1, 1, 4, 3}};
  World in(PF_PixelFormat_ARGB128, 5, 4, layout), out(PF_PixelFormat_ARGB128, 5, 4, layout);
  for (A_long y = 0; y < 4; ++y)
    for (A_long x = 0; x < 5; ++x) in.At<PF_PixelFloat>(x, y) = {1, 0.5f, 0.5f, 0.5f};
  Render(in, out, {.threshold = 0.0});  // the host checks every byte outside; see TearDown
  EXPECT_EQ(out.At<PF_PixelFloat>(1, 1).red, 1.0f);
  EXPECT_EQ(out.At<PF_PixelFloat>(3, 2).red, 1.0f);
  EXPECT_NE(out.At<PF_PixelFloat>(0, 0).red, 1.0f);
  EXPECT_NE(out.At<PF_PixelFloat>(4, 3).red, 1.0f);
}

// An extent whose height does not fit in 32 bits (no host sends one; a fuzzer did): the pass
// wraps the height it reports as progress rather than overflowing, and renders the world.
TEST_F(RenderPassTest, ExtentTallerThanTheInt32RangeIsRendered) {
  qz::minihost::WorldLayout layout{.extent = PF_LRect{0, INT32_MIN, 3, INT32_MAX}};
  World in(PF_PixelFormat_ARGB32, 3, 2, layout), out(PF_PixelFormat_ARGB32, 3, 2, layout);
  EXPECT_EQ(Render(in, out, {.threshold = 0.0}).result, PF_Err_NONE);
  EXPECT_EQ(out.At<PF_Pixel8>(2, 1).red, 255);
}

}  // namespace
