// SPDX-License-Identifier: GPL-2.0-or-later
// The minihost's checks on the arguments of every callback: effects that each break one rule
// of the host API, and the violation the host must report for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../minihost/Host.h"
#include "CaseName.h"

namespace {

using qz::minihost::RenderPath;
using qz::minihost::World;

// The tests here run small effects in the minihost and compare the violations it reports with the
// text expected. For the cases about callbacks and pixel writes, a test stores a function in
// `g_behaviour`, builds a `Host` on `CaseEntry`, calls `Setup` and renders one frame. `CaseEntry`
// passes the render commands on to that function, which makes the call or the write in question,
// and the test then takes the violations. The last two tests leave that route: one checks a
// `World` laid over the caller's rows, the other an effect that miscounts its parameters.
PF_Err PF_CALL KeepPixel(void*, A_long, A_long, PF_Pixel8*, PF_Pixel8*) { return PF_Err_NONE; }

// What a case's effect does at a render command; every other command does nothing.
using Behaviour = void (*)(PF_Cmd cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output,
                           void* extra);

// An effect's entry point has no argument for the test's own data, so the case reaches `CaseEntry`
// through this global. It must be set before `RenderFrame`, as `CaseEntry` calls it without
// testing for null.
Behaviour g_behaviour = nullptr;  // the case running; the tests run one at a time

// An effect with one slider, parameter 1, that behaves as the running case says.
PF_Err PF_CALL CaseEntry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                         PF_LayerDef* output, void* extra) {
  if (cmd == PF_Cmd_PARAMS_SETUP) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FIX_SLIDER;
    std::strcpy(def.name, "Level");
    // The count includes the input layer, which is parameter 0, so one added slider makes 2.
    out->num_params = 2;
    return in->inter.add_param(in->effect_ref, -1, &def);
  }
  // The smart path brings two of these commands for one frame, so a behaviour meant for one of
  // them has to test `cmd`. Whatever the callbacks answer is dropped and the command succeeds,
  // which leaves the violation as the evidence.
  if (cmd == PF_Cmd_RENDER || cmd == PF_Cmd_SMART_PRE_RENDER || cmd == PF_Cmd_SMART_RENDER)
    g_behaviour(cmd, in, params, output, extra);
  return PF_Err_NONE;
}

// Passes time, step and scale on unchanged, so that a case can give wrong ones. Checking `def` in
// again is left to the caller.
void CheckOut(PF_InData* in, A_long time, A_long step, A_u_long scale, PF_ParamDef& def) {
  in->inter.checkout_param(in->effect_ref, 1, time, step, scale, &def);
}

// `extra` is a `PF_PreRenderExtra` only at `PF_Cmd_SMART_PRE_RENDER`, so callers test the command
// first. The area asked for is the one the host requested, which leaves index, id and time for a
// case to get wrong.
PF_Err CheckOutLayer(PF_InData* in, void* extra, A_long index, A_long id, A_long time, A_long step,
                     A_u_long scale) {
  auto* pre = static_cast<PF_PreRenderExtra*>(extra);
  PF_CheckoutResult result;
  return pre->cb->checkout_layer(in->effect_ref, index, id, &pre->input->output_request, time,
                                 step, scale, &result);
}

// Iterates over the extent of `dst`, so the `progress_final` that fits is that extent's number of
// rows. The error from `iterate` is ignored, and the suite is released whatever it was.
void Iterate(PF_InData* in, A_long progress_final, PF_EffectWorld* src, PF_EffectWorld* dst) {
  const void* suite = nullptr;
  in->pica_basicP->AcquireSuite(kPFIterate8Suite, kPFIterateSuiteVersion1, &suite);
  static_cast<const PF_Iterate8Suite1*>(suite)->iterate(in, 0, progress_final, src,
                                                        &dst->extent_hint, nullptr, KeepPixel, dst);
  in->pica_basicP->ReleaseSuite(kPFIterate8Suite, kPFIterateSuiteVersion1);
}

struct ViolationCase {
  const char* name;
  RenderPath path;
  // A plain function pointer, so the lambdas in the table can capture nothing.
  Behaviour behaviour;
  const char* expected;  // a part of the violation the host must report
};

// The numbers in the expected texts come from the frame `IsReported` renders: time 30, step 1,
// scale 24, in worlds 3 wide and 4 high, with an output extent of rows 1 and 2.
const ViolationCase kCases[] = {
    {"ParameterNeverCheckedIn", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void*) {
       PF_ParamDef def;
       CheckOut(in, in->current_time, in->time_step, in->time_scale, def);
     },
     "checked out parameter 1 (Level) and never checked it in"},
    {"CheckInOfAnotherDefinition", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void*) {
       PF_ParamDef def, other;
       CheckOut(in, in->current_time, in->time_step, in->time_scale, def);
       in->inter.checkin_param(in->effect_ref, &other);
       // The real definition is still checked in, so that the stray check-in is the one rule
       // broken.
       in->inter.checkin_param(in->effect_ref, &def);
     },
     "checkin_param of a definition that is not checked out"},
    {"ParameterAtSwappedStepAndScale", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void*) {
       PF_ParamDef def;
       // With step 1 and scale 24 exchanged, time 30 reads as 30/1 for 24/1 s instead of 30/24 for
       // 1/24 s.
       CheckOut(in, in->current_time, static_cast<A_long>(in->time_scale), in->time_step, def);
       in->inter.checkin_param(in->effect_ref, &def);
     },
     "checkout_param of parameter 1 at 30/1 for 24/1 s; the command is at 30/24 for 1/24 s"},
    {"LayerAtSwappedStepAndScale", RenderPath::kSmart,
     [](PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void* extra) {
       if (cmd == PF_Cmd_SMART_PRE_RENDER)
         CheckOutLayer(in, extra, 0, 0, in->current_time, static_cast<A_long>(in->time_scale),
                       in->time_step);
     },
     "checkout_layer 0 id 0 at 30/1 for 24/1 s"},
    {"LayerAtATimeWithoutAFrame", RenderPath::kSmart,
     [](PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void* extra) {
       // One step after the render's time is 30 + 1 = 31, and the sequence holds a frame at 30
       // alone.
       if (cmd == PF_Cmd_SMART_PRE_RENDER)
         CheckOutLayer(in, extra, 0, 0, in->current_time + in->time_step, in->time_step,
                       in->time_scale);
     },
     "checkout_layer 0 id 0 at 31/24, where the layer has no frame"},
    {"LayerOtherThanTheInput", RenderPath::kSmart,
     [](PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void* extra) {
       // Index 1 is the slider, a parameter but not a layer.
       if (cmd == PF_Cmd_SMART_PRE_RENDER)
         CheckOutLayer(in, extra, 1, 0, in->current_time, in->time_step, in->time_scale);
     },
     "the effect has only layer 0"},
    {"CheckoutIdTwice", RenderPath::kSmart,
     [](PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void* extra) {
       if (cmd != PF_Cmd_SMART_PRE_RENDER) return;
       // The first checkout is in order; the second reuses id 3 and is the one reported.
       for (int i = 0; i < 2; ++i)
         CheckOutLayer(in, extra, 0, 3, in->current_time, in->time_step, in->time_scale);
     },
     "checkout_layer 0 id 3, an id already checked out"},
    {"CheckInOfAnIdNeverCheckedOut", RenderPath::kSmart,
     [](PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void* extra) {
       if (cmd == PF_Cmd_SMART_RENDER)
         static_cast<PF_SmartRenderExtra*>(extra)->cb->checkin_layer_pixels(in->effect_ref, 5);
     },
     "checkin_layer_pixels under id 5, which pre-render never checked out"},
    {"ProgressOfTheWorldsHeight", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output, void*) {
       // The world is 4 rows high but its extent covers 2, so a final count of 4 would never match
       // the rows iterated.
       Iterate(in, output->height, &params[0]->u.ld, output);
     },
     "iterate with progress 0 to 4 over an area of 2 rows"},
    {"IterateOverAWorldNotHandedOut", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output, void*) {
       // The copy has the same pixels and extent as the output but is a struct of the effect's
       // own. The final count of 2 fits the extent, so the world alone is at fault.
       PF_EffectWorld copy = *output;
       Iterate(in, 2, &params[0]->u.ld, &copy);
     },
     "iterate with a world this host did not hand out in this command"},
    {"CopyOfRectangles", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output, void*) {
       PF_Rect rect{0, 0, 1, 1};
       in->utils->copy(in->effect_ref, &params[0]->u.ld, output, &rect, &rect);
     },
     "copy with rectangles; this host copies whole worlds only"},
    {"BlendBeyondOne", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output, void*) {
       // The ratio is 16.16 fixed point: 0x10000 is 1.0, and 0x20000, or 131072, is 2.0.
       in->utils->blend(in->effect_ref, output, &params[0]->u.ld, 0x20000, output);
     },
     "blend with ratio 131072, outside 0 to 0x10000"},
    {"ForeignEffectRef", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output, void*) {
       int stranger = 0;
       in->utils->copy(reinterpret_cast<PF_ProgPtr>(&stranger), &params[0]->u.ld, output, nullptr,
                       nullptr);
     },
     "a callback with an effect_ref this host never gave"},
    {"AddParamWhileRendering", RenderPath::kClassic,
     [](PF_Cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef*, void*) {
       PF_ParamDef def{};
       in->inter.add_param(in->effect_ref, -1, &def);
     },
     "add_param outside PARAMS_SETUP"},
};

class MinihostViolationTest : public ::testing::TestWithParam<ViolationCase> {};

// The violations are joined and searched for the expected part, so further violations beside it do
// not fail the case. The result of `RenderFrame` is not checked.
TEST_P(MinihostViolationTest, IsReported) {
  g_behaviour = GetParam().behaviour;
  qz::minihost::Host host(CaseEntry);
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  World in(PF_PixelFormat_ARGB32, 3, 4), out(PF_PixelFormat_ARGB32, 3, 4,
                                             {.extent = PF_LRect{0, 1, 3, 3}});
  // A layer with a frame at the render's time only.
  host.RenderFrame(GetParam().path, {30, 1, 24}, qz::minihost::LayerSource::Sequence({{30, &in}}),
                   out);
  std::string seen;
  for (const qz::minihost::Violation& v : host.TakeViolations()) seen += v.ToString() + "\n";
  EXPECT_NE(seen.find(GetParam().expected), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(Minihost, MinihostViolationTest, ::testing::ValuesIn(kCases), CaseName());

// A write of one pixel's first byte just inside or just outside an edge of the output's extent,
// at each depth and by either path, and the violations read twice: a write outside is reported
// once, a write inside never, and reading the violations clears them.
struct EdgeWrite {
  const char* name;
  A_long x, y;  // in the 7x6 output, whose extent is (2, 1) to (5, 4)
  bool outside;
};

// Right and bottom are exclusive: the extent (2, 1) to (5, 4) holds columns 2 to 4 and rows 1 to
// 3. Apart from the corners, a write stays well within the other axis, so that it tests one edge.
const EdgeWrite kEdgeWrites[] = {
    {"InsideLeft", 2, 2, false},    {"OutsideLeft", 1, 2, true},
    {"InsideRight", 4, 2, false},   {"OutsideRight", 5, 2, true},
    {"InsideTop", 3, 1, false},     {"OutsideTop", 3, 0, true},
    {"InsideBottom", 3, 3, false},  {"OutsideBottom", 3, 4, true},
    {"InsideCorner", 4, 3, false},  {"OutsideCorner", 5, 4, true},
};

// `WriteOnePixel` has the fixed signature of a `Behaviour`, so the pixel and its size reach it
// through these two globals, set before the frame is rendered.
EdgeWrite g_edge_write;
size_t g_pixel_bytes = 0;

void WriteOnePixel(PF_Cmd cmd, PF_InData* in, PF_ParamDef**, PF_LayerDef* output, void* extra) {
  // Pre-render only negotiates areas; there is no output to write to yet.
  if (cmd == PF_Cmd_SMART_PRE_RENDER) return;
  PF_EffectWorld* world = output;
  // The classic path passes the output world as an argument, while the smart path has to check it
  // out.
  if (cmd == PF_Cmd_SMART_RENDER)
    static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_output(in->effect_ref, &world);
  uint8_t* row = static_cast<uint8_t*>(world->data) + world->rowbytes * g_edge_write.y;
  // Flipping every bit changes the byte whatever it held, so a comparison of before and after
  // cannot miss it. At 4 bytes a pixel, x = 5 is byte 20 of the row.
  row[static_cast<size_t>(g_edge_write.x) * g_pixel_bytes] ^= 0xFF;
}

class MinihostExtentTest
    : public ::testing::TestWithParam<std::tuple<EdgeWrite, RenderPath, PF_PixelFormat>> {};

TEST_P(MinihostExtentTest, WritesOutsideAreReportedOnceAndInsideNever) {
  const auto& [write, path, format] = GetParam();
  g_edge_write = write;
  g_pixel_bytes = qz::minihost::PixelBytes(format);
  g_behaviour = WriteOnePixel;
  qz::minihost::Host host(CaseEntry);
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  World in(format, 7, 6), out(format, 7, 6, {.extent = PF_LRect{2, 1, 5, 4}});
  // The smart path takes its areas from pre-render, so they are set to the same rectangle as the
  // extent of `out`, and both paths face the same edges.
  host.options().pre_render = {.result_rect = {2, 1, 5, 4}, .max_result_rect = {2, 1, 5, 4}};
  host.RenderFrame(path, {0, 1, 24}, in, out);
  std::string seen;
  for (const qz::minihost::Violation& v : host.TakeViolations()) seen += v.ToString() + "\n";
  // A write inside must leave no violation of any kind, so the whole text is compared with empty
  // rather than searched.
  if (write.outside)
    EXPECT_NE(seen.find("wrote 1 bytes outside the output's extent"), std::string::npos) << seen;
  else
    EXPECT_EQ(seen, "");
  EXPECT_TRUE(host.TakeViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Minihost, MinihostExtentTest,
    ::testing::Combine(::testing::ValuesIn(kEdgeWrites),
                       ::testing::Values(RenderPath::kClassic, RenderPath::kSmart),
                       ::testing::ValuesIn(qz::minihost::kPixelFormats)),
    [](const auto& test) {
      // Names within a suite must be unique, so path and depth are added. A pixel has four
      // channels, so its bytes times 2 are the bits per channel: 4 bytes give 8, as in
      // `InsideLeftClassic8`.
      return std::string(std::get<0>(test.param).name) +
             (std::get<1>(test.param) == RenderPath::kSmart ? "Smart" : "Classic") +
             std::to_string(qz::minihost::PixelBytes(std::get<2>(test.param)) * 2);
    });

// A world over rows it does not own: its rows are the caller's, padding and all, its checks look
// at its pixels alone, and rows it cannot describe are refused.
TEST(MinihostWorldOverRows, IsTheCallersRowsAndChecksItsPixels) {
  std::vector<uint8_t> rows(3 * 20);  // 3 rows of 4 8-bit pixels and 4 bytes of padding
  World world(PF_PixelFormat_ARGB32, 4, 3, rows.data(), 20);
  EXPECT_EQ(world.Row(2), rows.data() + 40);
  EXPECT_EQ(qz::minihost::FormatOf(*world.get()), PF_PixelFormat_ARGB32);
  // Columns 1 to 3 of all three rows are inside, which leaves column 0 outside.
  world.SetExtent({1, 0, 4, 3});
  const std::vector<uint8_t> before = world.Snapshot();
  // The snapshot leaves the padding out: 3 rows of 16 bytes are 48, not the 60 of the buffer.
  EXPECT_EQ(before.size(), 3u * 16);
  rows[20 + 4] = 1;  // row 1, pixel 1: inside the extent
  rows[40] = 1;      // row 2, pixel 0: outside
  // Two bytes have changed since the snapshot, but only the one in column 0 counts.
  EXPECT_EQ(world.WritesOutsideExtent(before, false), 1u);
  EXPECT_EQ(world.WritesOutsideExtent(before, true), 0u);
  // Four pixels of 4 bytes need 16 bytes a row, so 15 is one too few. The next line gives exactly
  // 16, so that the null pointer is the only reason to refuse.
  EXPECT_THROW(World(PF_PixelFormat_ARGB32, 4, 3, rows.data(), 15), std::invalid_argument);
  EXPECT_THROW(World(PF_PixelFormat_ARGB32, 4, 3, nullptr, 16), std::invalid_argument);
  EXPECT_THROW(World(PF_PixelFormat_INVALID, 4, 3, rows.data(), 20), std::invalid_argument);
}

PF_Err PF_CALL MiscountsItsParameters(PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**,
                                      PF_LayerDef*, void*) {
  // With no parameter added, the count that fits would be 1, for the input layer.
  if (cmd == PF_Cmd_PARAMS_SETUP) out->num_params = 5;  // and adds none
  return PF_Err_NONE;
}

TEST(MinihostSetupTest, ParameterCountMustBeTheParametersAddedAndTheInput) {
  qz::minihost::Host host(MiscountsItsParameters);
  // The wrong count does not make `Setup` fail; it shows up only among the violations.
  EXPECT_EQ(host.Setup(), PF_Err_NONE);
  const auto violations = host.TakeViolations();
  // An assertion that ends the test here, since the next line reads the first element.
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].ToString(), "PARAMS_SETUP: num_params 5 after 0 parameters were added");
}

}  // namespace
