// SPDX-License-Identifier: GPL-2.0-or-later
// The module under a host that breaks its own API's promises: callbacks that throw a C++
// exception into the module, suites handed out with success but without their functions,
// checkouts that succeed and hand out nothing. Each must fail the command (or, for the world
// suite, go on as without it), leave the suite ledger balanced and never call through null.
#include <stdexcept>

#include "CaseName.h"
#include "../minihost/World.h"
#include "HostFixture.h"

namespace {

using qz::minihost::CommandRecord;
using qz::minihost::Fault;
using qz::minihost::FaultKind;
using qz::minihost::RenderPath;
using qz::minihost::World;

// The number (from 1) of the first call of `record` that starts with `prefix`; 0 if none does.
int CallNumber(const CommandRecord& record, const std::string& prefix) {
  for (size_t i = 0; i < record.calls.size(); ++i)
    if (record.calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i) + 1;
  return 0;
}

// Every host call of every command of a frame throwing in turn, by both paths at every depth:
// the command fails with 516 (a release that throws excepted: the release is made, and the
// command goes on), and every suite acquired is released (the fixture fails on any violation).
TEST_F(HostFixture, EveryCallbackThrowingInTurnLeavesTheLedgerBalanced) {
  SetParams(host, {.blend = 0x4000});  // iterate and blend both
  for (PF_PixelFormat format : qz::minihost::kPixelFormats) {
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
      World in(format, 3, 2), out(format, 3, 2);
      std::vector<CommandRecord> clean;
      ASSERT_EQ(host.RenderFrame(path, {}, in, out, {}, &clean), PF_Err_NONE);
      for (const CommandRecord& command : clean) {
        for (size_t call = 1; call <= command.calls.size(); ++call) {
          const std::string& what = command.calls[call - 1];
          SCOPED_TRACE(std::string(qz::minihost::RenderPathName(path)) + " " +
                       PF_PixelFormatName(format) + ": " + what + " throwing");
          const Fault fault{command.command, static_cast<int>(call), 0, FaultKind::kThrow};
          const PF_Err err = host.RenderFrame(path, {}, in, out, fault);
          if (what.rfind("ReleaseSuite", 0) == 0) {
            EXPECT_EQ(err, PF_Err_NONE);
          } else {
            EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
          }
          for (const auto& v : host.TakeViolations()) ADD_FAILURE() << v.ToString();
        }
      }
    }
  }
}

// A suite handed out with success and every function null. The world suite without
// PF_GetPixelFormat is a missing world suite: the depth comes from the world's flags and the
// frame is the same. An iterate suite without iterate is a missing suite: 516, nothing called.
struct EmptySuiteCase {
  const char* name;
  const char* suite;
  PF_Err expected;
};
constexpr EmptySuiteCase kEmptySuiteCases[] = {
    {"WorldSuiteRendersByTheFlags", kPFWorldSuite, PF_Err_NONE},
    {"IterateSuiteFails", kPFIterate8Suite, PF_Err_BAD_CALLBACK_PARAM},
};

class EmptySuiteTest : public HostFixture, public ::testing::WithParamInterface<EmptySuiteCase> {};

TEST_P(EmptySuiteTest, IsAMissingSuite) {
  const EmptySuiteCase& c = GetParam();
  World in(PF_PixelFormat_ARGB32, 3, 2), expected(PF_PixelFormat_ARGB32, 3, 2);
  in.At<PF_Pixel8>(0, 0) = {255, 250, 250, 250};
  in.At<PF_Pixel8>(2, 1) = {255, 5, 5, 5};
  SetParams(host, {});
  ASSERT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, expected), PF_Err_NONE);
  host.options().suites_without_functions = {c.suite};
  for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
    World out(PF_PixelFormat_ARGB32, 3, 2);
    std::vector<CommandRecord> log;
    EXPECT_EQ(host.RenderFrame(path, {}, in, out, {}, &log), c.expected);
    EXPECT_EQ(CountCalls(log.back(), std::string("ReleaseSuite ") + c.suite), 1);
    if (c.expected == PF_Err_NONE) {
      EXPECT_EQ(out.Pixels(), expected.Pixels());
    } else {
      EXPECT_EQ(CountCalls(log.back(), "iterate"), 0);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Suites, EmptySuiteTest, ::testing::ValuesIn(kEmptySuiteCases),
                         CaseName());

// A smart render's checkout that succeeds and hands out no world, or an acquisition that
// succeeds with no suite: 516, and no call given the null it was handed.
struct NullResultCase {
  const char* name;
  const char* call;  // the first call of SMART_RENDER with this prefix hands out null
  int calls_after;   // host calls the command still makes after it
};
constexpr NullResultCase kNullResultCases[] = {
    {"InputWorld", "checkout_layer_pixels", 0},
    {"OutputWorld", "checkout_output", 0},
    {"IterateSuite", "AcquireSuite PF Iterate8 Suite", 0},
};

class NullResultTest : public HostFixture,
                       public ::testing::WithParamInterface<NullResultCase> {};

TEST_P(NullResultTest, FailsTheRenderWith516) {
  const NullResultCase& c = GetParam();
  World in(PF_PixelFormat_ARGB32, 3, 2), out(PF_PixelFormat_ARGB32, 3, 2);
  SetParams(host, {});
  std::vector<CommandRecord> clean;
  ASSERT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, out, {}, &clean), PF_Err_NONE);
  const int call = CallNumber(clean.back(), c.call);
  ASSERT_GT(call, 0) << c.call << " is not among the calls of SMART_RENDER";
  std::vector<CommandRecord> log;
  EXPECT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, out,
                             Fault{PF_Cmd_SMART_RENDER, call, 0, FaultKind::kNullResult}, &log),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(log.back().calls.size(), static_cast<size_t>(call + c.calls_after));
}
INSTANTIATE_TEST_SUITE_P(Checkouts, NullResultTest, ::testing::ValuesIn(kNullResultCases),
                         CaseName());

// A basic suite without its functions is no basic suite: 516 before any call through it.
TEST(HostileHostTest, BasicSuiteWithoutFunctionsFailsRenderCommands) {
  SPBasicSuite empty{};
  for (PF_Cmd cmd : {PF_Cmd_RENDER, PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER}) {
    PF_InData in_data{};
    in_data.pica_basicP = &empty;
    PF_OutData out{};
    EXPECT_EQ(MainEntry(cmd, &in_data, &out, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM)
        << "command " << cmd;
  }
}

}  // namespace
