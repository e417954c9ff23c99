// SPDX-License-Identifier: GPL-2.0-or-later
// MainEntry's protocol: unhandled commands, global setup, pixel-format routing, a missing basic
// suite, failed checkouts and the exception barrier.
#include <cstring>
#include <new>
#include <stdexcept>

#include "CaseName.h"
#include "../aex/suites/HostError.h"
#include "../minihost/World.h"
#include "HostFixture.h"

namespace {

using qz::minihost::CommandRecord;
using qz::minihost::Fault;
using qz::minihost::RenderPath;
using qz::minihost::World;

// Between 0 and 25 the list leaves out 0, 1, 4, 11, 23 and 24; 40, 1000 and -1 lie outside that
// range. A command must leave the list once MainEntry writes to a record for it.
TEST(DispatchTest, UnhandledCommandsTouchNothing) {
  // Records full of a pattern, with pointers no host would hand out: any use would show.
  PF_InData in_data;
  PF_OutData out_data;
  PF_ParamDef param;
  PF_LayerDef output;
  unsigned char extra[64];
  PF_ParamDef* params[] = {&param};
  for (PF_Cmd cmd : {2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25, 40,
                     1000, -1}) {
    // The records are refilled for each command, so one command's write is not reported again for
    // the next. Each has its own byte, which also exposes a copy from one record into another.
    std::memset(&in_data, 0x3C, sizeof in_data);
    std::memset(&out_data, 0x3D, sizeof out_data);
    std::memset(&param, 0x3E, sizeof param);
    std::memset(&output, 0x3F, sizeof output);
    std::memset(extra, 0x40, sizeof extra);
    EXPECT_EQ(MainEntry(cmd, &in_data, &out_data, params, &output, extra), PF_Err_NONE) << cmd;
    // Compares raw bytes, padding included, so it needs no knowledge of the fields and no second
    // copy of the record.
    const auto untouched = [](const void* p, size_t n, unsigned char v) {
      for (size_t i = 0; i < n; ++i)
        if (static_cast<const unsigned char*>(p)[i] != v) return false;
      return true;
    };
    EXPECT_TRUE(untouched(&in_data, sizeof in_data, 0x3C)) << cmd;
    EXPECT_TRUE(untouched(&out_data, sizeof out_data, 0x3D)) << cmd;
    EXPECT_TRUE(untouched(&param, sizeof param, 0x3E)) << cmd;
    EXPECT_TRUE(untouched(&output, sizeof output, 0x3F)) << cmd;
    EXPECT_TRUE(untouched(extra, sizeof extra, 0x40)) << cmd;
    // The byte checks cover the parameter but not the array that points to it, so the array's one
    // entry is checked here.
    EXPECT_EQ(params[0], &param);
  }
}

// The host's bits must survive: 0x1 combined with 0x02000040 gives 0x02000041, and 0x2 combined
// with 0x08001400 gives 0x08001402. Plain assignment would lose the low bits.
TEST(DispatchTest, GlobalSetupAddsItsFlagsToTheHosts) {
  PF_OutData out{};
  out.out_flags = 0x1;
  out.out_flags2 = 0x2;
  // The input record is null, so this command has to do its work without reading it.
  EXPECT_EQ(MainEntry(PF_Cmd_GLOBAL_SETUP, nullptr, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
  EXPECT_EQ(out.my_version, 0x000C0600u);
  EXPECT_EQ(out.out_flags, 0x02000041);
  EXPECT_EQ(out.out_flags2, 0x08001402);
}

struct FormatCase {
  const char* name;
  PF_PixelFormat world;
  // False hides the world suite from the plug-in, which then has to choose a pass without asking
  // for the pixel format.
  bool world_suite;
  const char* pass_suite;  // the iterate suite the chosen pass acquires
};
// The last three rows fix the fallback: without the world suite a 64-bit world still gets the
// 16-bit pass, while a 128-bit world gets the 8-bit pass and not the float one.
const FormatCase kFormatCases[] = {
    {"Argb32", PF_PixelFormat_ARGB32, true, kPFIterate8Suite},
    {"Argb64", PF_PixelFormat_ARGB64, true, kPFIterate16Suite},
    {"Argb128", PF_PixelFormat_ARGB128, true, kPFIterateFloatSuite},
    {"DeepWorldWithoutSuite", PF_PixelFormat_ARGB64, false, kPFIterate16Suite},
    {"FlatWorldWithoutSuite", PF_PixelFormat_ARGB32, false, kPFIterate8Suite},
    {"FloatWorldWithoutSuiteHasNoDeepFlag", PF_PixelFormat_ARGB128, false, kPFIterate8Suite},
};

class PixelFormatTest : public HostFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PixelFormatTest, RoutesToThePassOfTheDepth) {
  const FormatCase& c = GetParam();
  // Has to be set before RenderFrame, since the suites are acquired during the render.
  if (!c.world_suite) host.options().unavailable_suites = {kPFWorldSuite};
  World in(c.world, 4, 2), out(c.world, 4, 2);
  std::vector<CommandRecord> log;
  SetParams(host, {});
  // An ASSERT, because the lines below read log[0] and mean nothing after a failed render.
  ASSERT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out, {}, &log), PF_Err_NONE);
  EXPECT_EQ(CountCalls(log[0], std::string("AcquireSuite ") + c.pass_suite), 1);
  // The format is asked for exactly once when the suite is there and not at all when it is
  // missing.
  EXPECT_EQ(CountCalls(log[0], "PF_GetPixelFormat"), c.world_suite ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Formats, PixelFormatTest, ::testing::ValuesIn(kFormatCases),
                         CaseName());

TEST_F(HostFixture, InvalidFormatOrNoOutputFailsWith516) {
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  // Only the output is tagged; the input stays a valid ARGB32 world, so the output's format alone
  // must cause the failure.
  qz::minihost::TagFormat(*out.get(), PF_PixelFormat_INVALID);
  std::vector<CommandRecord> log;
  EXPECT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out, {}, &log),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(CountCalls(log[0], "iterate"), 0);
  CommandRecord record;
  // RenderFrame is given two worlds, so a missing output is sent as a single command. This case
  // fails earlier, before any suite is acquired.
  EXPECT_EQ(host.Send({.cmd = PF_Cmd_RENDER, .input = &in, .output = nullptr, .record = &record}),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(CountCalls(record, "AcquireSuite"), 0);
}

TEST_F(HostFixture, NullBasicSuiteFailsEveryRenderCommandBeforeAnyHostCall) {
  host.options().null_basic_suite = true;
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
    std::vector<CommandRecord> log;
    EXPECT_EQ(host.RenderFrame(path, {}, in, out, {}, &log), PF_Err_BAD_CALLBACK_PARAM);
    // One record on both paths: the smart path stops at its first command, so SMART_RENDER is
    // never reached here and is sent on its own below.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].calls.empty());
  }
  // Zeroed, so its pointers are null and the command must return before following them.
  PF_SmartRenderExtra smart{};
  CommandRecord record;
  EXPECT_EQ(host.Send({.cmd = PF_Cmd_SMART_RENDER, .extra = &smart, .record = &record}),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_TRUE(record.calls.empty());
}

TEST_F(HostFixture, FailedSmartCheckoutsAreReturned) {
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  // Differs from the other error codes expected here, so getting it back shows that the host's
  // error is passed on unchanged.
  constexpr PF_Err kInjected = 0x7E57;
  // call 1 is checkout_layer_pixels, call 2 checkout_output
  for (int call : {1, 2}) {
    std::vector<CommandRecord> log;
    EXPECT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, out,
                               Fault{PF_Cmd_SMART_RENDER, call, kInjected}, &log),
              kInjected);
    // The first record belongs to the command before SMART_RENDER, which must succeed for the
    // fault to be reached; the second holds the checkouts.
    ASSERT_EQ(log.size(), 2u);
    // The count equals the number of the failed call: one call if the first fails, two if the
    // second does. Nothing more is asked of the host after a failure.
    ASSERT_EQ(log[1].calls.size(), static_cast<size_t>(call));
    EXPECT_EQ(log[1].calls[0], "checkout_layer_pixels id 0");
    if (call == 2) {
      EXPECT_EQ(log[1].calls[1], "checkout_output");
    }
  }
}

// add_param callbacks that throw, to reach the exception barrier through a real command.
PF_Err ThrowBadAlloc(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) { throw std::bad_alloc(); }
// HostError carries its own code, which must come out as it went in, unlike the other two
// exceptions, which are mapped to fixed codes.
PF_Err ThrowHostError(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) {
  throw qz::hostapi::HostError{-1234};
}
PF_Err ThrowOther(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) { throw std::runtime_error("x"); }

TEST(DispatchTest, ExceptionsBecomeErrorCodes) {
  struct {
    PF_Err (*add_param)(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr);
    PF_Err expected;
  } const cases[] = {{ThrowBadAlloc, PF_Err_OUT_OF_MEMORY},
                     {ThrowHostError, -1234},
                     {ThrowOther, PF_Err_BAD_CALLBACK_PARAM}};
  // Only add_param is set in the zeroed input, so the throw comes from the first parameter the
  // plug-in tries to add. An exception that got past MainEntry would fail the test before any code
  // could be compared.
  for (const auto& c : cases) {
    PF_InData in_data{};
    in_data.inter.add_param = c.add_param;
    PF_OutData out{};
    EXPECT_EQ(MainEntry(PF_Cmd_PARAMS_SETUP, &in_data, &out, nullptr, nullptr, nullptr),
              c.expected);
  }
}

}  // namespace
