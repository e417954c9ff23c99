// SPDX-License-Identifier: GPL-2.0-or-later
// The pre-render stage: the request flag for transparent pixels, and the rectangle merge.
#include "CaseName.h"
#include "../aex/render/SmartPreRender.h"

#include "HostFixture.h"

namespace {

// A host checkout that records what it was asked and answers with a fixed result.
PF_RenderRequest g_request;
// The checkout callback is a plain function, so these globals carry what it records and what it
// answers. The tests share them, so a test sets g_checkout_err, and g_result where a checkout
// succeeds, before it calls PreRender.
A_long g_index, g_id;
PF_CheckoutResult g_result;
PF_Err g_checkout_err;
PF_Err CheckoutLayerFake(PF_ProgPtr, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                         A_long, A_long, A_u_long, PF_CheckoutResult* result) {
  g_request = *req;
  g_index = index;
  g_id = id;
  // On an error the caller's result stays untouched, so no rectangles left by an earlier test can
  // reach the merge.
  if (g_checkout_err == PF_Err_NONE) *result = g_result;
  return g_checkout_err;
}

class SmartPreRenderTest : public HostFixture {
 protected:
  // The output is the caller's, because rectangles already in it are what the checkout's get
  // merged into.
  PF_Err PreRender(PF_RenderRequest request, PF_PreRenderOutput& output) {
    PF_PreRenderInput input{request, 8, 0};
    PF_PreRenderCallbacks cb{CheckoutLayerFake};
    PF_PreRenderExtra extra{&input, &output, &cb};
    return host.Send({.cmd = PF_Cmd_SMART_PRE_RENDER, .extra = &extra});
  }
};

// The expected flag follows from channel and invert alone. In four of the five rows host_flag
// differs from it, so handing the host's flag through would fail.
struct FlagCase {
  const char* name;
  qz::effect::Channel channel;
  bool invert;
  bool host_flag;
  bool expected;
};
constexpr FlagCase kFlagCases[] = {
    {"AlphaInverted", qz::effect::Channel::kAlpha, true, false, true},
    {"AlphaNotInverted", qz::effect::Channel::kAlpha, false, true, false},
    {"LuminanceInvertedDropsTheHostsFlag", qz::effect::Channel::kLuminance, true, true, false},
    {"RgbInverted", qz::effect::Channel::kRgb, true, false, false},
    {"SaturationInverted", qz::effect::Channel::kSaturation, true, true, false},
};

// SmartPreRenderTest already brings in the gtest Test base, so only the parameter interface is
// added; TestWithParam would bring a second one.
class RequestFlagTest : public SmartPreRenderTest,
                        public ::testing::WithParamInterface<FlagCase> {};
TEST_P(RequestFlagTest, KeepsColourOfTransparentPixelsOnlyForInvertedAlpha) {
  const FlagCase& c = GetParam();
  SetParams(host, {.channel = static_cast<A_long>(c.channel), .invert = c.invert});
  PF_RenderRequest request{};
  request.rect = {1, 2, 30, 40};
  request.channel_mask = 0xF;
  request.preserve_rgb_of_zero_alpha = c.host_flag;
  g_checkout_err = PF_Err_NONE;
  // The two rectangles differ in their right and bottom edges, so swapping them would show in the
  // checks below.
  g_result = {{1, 2, 30, 40}, {0, 0, 64, 64}};
  PF_PreRenderOutput output{};
  EXPECT_EQ(PreRender(request, output), PF_Err_NONE);
  EXPECT_EQ(g_request.preserve_rgb_of_zero_alpha != 0, c.expected);
  EXPECT_EQ(g_request.rect.right, 30);
  EXPECT_EQ(g_request.channel_mask, 0xF);
  EXPECT_EQ(g_index, qz::params::PARAM_INPUT);
  EXPECT_EQ(g_id, 0);
  // Empty on entry: the output's rectangles become the checkout's.
  EXPECT_EQ(output.result_rect.bottom, 40);
  EXPECT_EQ(output.max_result_rect.right, 64);
}
INSTANTIATE_TEST_SUITE_P(Flags, RequestFlagTest, ::testing::ValuesIn(kFlagCases),
                         CaseName());

TEST_F(SmartPreRenderTest, FailedCheckoutIsReturnedAfterTheMerge) {
  g_checkout_err = 0x7E57;
  PF_PreRenderOutput output{};
  // Not empty on purpose: an empty destination would take over the source, even a zeroed one.
  output.result_rect = {0, 0, 10, 10};
  EXPECT_EQ(PreRender({}, output), 0x7E57);
  EXPECT_EQ(output.result_rect.right, 10);  // merged with the zeroed result: unchanged
  EXPECT_EQ(output.max_result_rect.right, 0);
}

struct MergeCase {
  const char* name;
  PF_LRect dst, src, expected;
};
// Edges run left, top, right, bottom. {3, 3, 3, 9} is empty since left equals right, despite its
// height of 6, so the source replaces it as it stands. Otherwise the lower left and top and the
// higher right and bottom win: in NegativeEdges, top is min(0, -7) = -7 and right is max(5, 1) =
// 5.
constexpr MergeCase kMergeCases[] = {
    {"EmptyBecomesSource", {0, 0, 0, 0}, {5, 6, 7, 8}, {5, 6, 7, 8}},
    {"EmptyBecomesEvenAnEmptySource", {3, 3, 3, 9}, {4, 4, 2, 2}, {4, 4, 2, 2}},
    {"UnionOfBoth", {0, 0, 100, 100}, {50, 50, 200, 150}, {0, 0, 200, 150}},
    {"EmptySourceLeavesDestination", {0, 0, 100, 100}, {10, 10, 10, 50}, {0, 0, 100, 100}},
    {"NegativeEdges", {-5, 0, 5, 5}, {0, -7, 1, 1}, {-5, -7, 5, 5}},
};

class MergeRectTest : public ::testing::TestWithParam<MergeCase> {};
TEST_P(MergeRectTest, Merges) {
  const MergeCase& c = GetParam();
  // MergeRect changes its first argument in place, and the parameter is const, so it works on a
  // copy.
  PF_LRect dst = c.dst;
  qz::render::MergeRect(dst, c.src);
  // Compared as vectors, a failure prints all four edges together.
  EXPECT_EQ((std::vector<A_long>{dst.left, dst.top, dst.right, dst.bottom}),
            (std::vector<A_long>{c.expected.left, c.expected.top, c.expected.right,
                                 c.expected.bottom}));
}
INSTANTIATE_TEST_SUITE_P(Rects, MergeRectTest, ::testing::ValuesIn(kMergeCases),
                         CaseName());

}  // namespace
