// SPDX-License-Identifier: GPL-2.0-or-later
// The built module, loaded by the minihost as a host loads it: golden frames, a host's exception,
// frames larger than 4 GiB, progress, the PiPL byte for byte, and damaged modules. What the validator checks (the
// two paths agreeing, times, failed host calls, registration, many frames at once) it checks on
// this module in the ctest `validate`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "../minihost/CommandName.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../minihost/Pipl.h"
#include "../minihost/Registration.h"
#include "../validator/FaultExpectations.h"
#include "../validator/RandomFrames.h"
#include "../validator/ReferenceRender.h"
#include "CaseName.h"

namespace {

using qz::minihost::CommandRecord;
using qz::minihost::Fault;
using qz::minihost::FrameTime;
using qz::minihost::Host;
using qz::minihost::Module;
using qz::minihost::RenderPath;
using qz::minihost::World;

// Parameter indexes start at 1 because 0 is the input layer.
constexpr A_long kThreshold = 1, kChannel = 2, kInvert = 3, kBlend = 4;
// The error that the fault test injects; being nonzero, it can be told from success.
constexpr PF_Err kInjected = 0x7E57;

// Loads the module at the first call and keeps it until the process ends. Hosts hold its entry
// point, so it must outlive each of them.
const Module& TheModule() {
  static const Module module(Module::DefaultPath());
  return module;
}

// Gives each test a host of its own, already set up. Because TearDown turns leftover violations
// into failures, a test built on this fixture also checks that the module keeps to the host API,
// even where it compares only pixels. A test that makes its own Host has to read the violations
// itself.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.Setup(), PF_Err_NONE); }
  void TearDown() override {
    for (const auto& v : host.TakeViolations()) ADD_FAILURE() << v.ToString();
  }
  // Sets all four parameters, which then hold for later renders of this host. Threshold and blend
  // are 16.16 fixed point, so 0x8000 is 0.5; a blend of 0 leaves the thresholded pixels unmixed.
  // Channels count from 1.
  void Set(A_long channel, bool invert, PF_Fixed threshold = 0x8000, PF_Fixed blend = 0) {
    host.SetParam(kThreshold, threshold);
    host.SetParam(kChannel, channel);
    host.SetParam(kInvert, invert);
    host.SetParam(kBlend, blend);
  }
  Host host{TheModule().main_entry()};
};

// Half of 255 is 127.5, so grey 128 turns white and grey 127 black. Full red has a luminance below
// half and full green one above it, so weighting the channels equally would fail. The four alphas
// differ and must come through unchanged.
TEST_F(ModuleTest, GoldenFrame8) {
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  in.At<PF_Pixel8>(0, 0) = {77, 128, 128, 128};
  in.At<PF_Pixel8>(1, 0) = {78, 127, 127, 127};
  in.At<PF_Pixel8>(0, 1) = {79, 255, 0, 0};
  in.At<PF_Pixel8>(1, 1) = {80, 0, 255, 0};
  Set(1, false);
  ASSERT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, out), PF_Err_NONE);
  // Row by row, four bytes a pixel in the order alpha, red, green, blue.
  const std::vector<uint8_t> expected = {77, 255, 255, 255, 78, 0, 0, 0,
                                         79, 0,   0,   0,   80, 255, 255, 255};
  EXPECT_EQ(out.Pixels(), expected);
}

TEST_F(ModuleTest, GoldenFrameFloat) {
  World in(PF_PixelFormat_ARGB128, 2, 1), out(PF_PixelFormat_ARGB128, 2, 1);
  in.At<PF_PixelFloat>(0, 0) = {0.5f, 0.5f, 0.5f, 0.5f};  // below: the threshold is 0.50002
  // The extra red lifts the luminance just above the threshold. Alpha 2.0 lies outside 0 to 1 and
  // must be kept, not clamped.
  in.At<PF_PixelFloat>(1, 0) = {2.0f, 0.6f, 0.5f, 0.5f};
  // Inverted: the pixel below the threshold becomes white and the one above it black.
  Set(1, true);
  ASSERT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out), PF_Err_NONE);
  const PF_PixelFloat a = out.At<PF_PixelFloat>(0, 0), b = out.At<PF_PixelFloat>(1, 0);
  EXPECT_EQ(std::vector<float>({a.alpha, a.red, a.green, a.blue}), std::vector<float>({0.5f, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>({b.alpha, b.red, b.green, b.blue}), std::vector<float>({2.0f, 0, 0, 0}));
}

// A C++ exception thrown by the host's PF_GetPixelFormat crosses into the built module, across
// the binary's boundary, and ends at its barrier: 516, with the world suite it was called
// through released (the fixture fails on the ledger's violation).
TEST_F(ModuleTest, AnExceptionFromTheHostEndsInTheModuleWithItsSuitesReleased) {
  World in(PF_PixelFormat_ARGB32, 2, 2), out(PF_PixelFormat_ARGB32, 2, 2);
  Set(1, false);
  for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
    std::vector<CommandRecord> log;
    ASSERT_EQ(host.RenderFrame(path, {}, in, out, {}, &log), PF_Err_NONE);
    const std::vector<std::string>& calls = log.back().calls;
    const auto at = std::find(calls.begin(), calls.end(), "PF_GetPixelFormat");
    ASSERT_NE(at, calls.end());
    const Fault fault{log.back().command, static_cast<int>(at - calls.begin()) + 1, 0,
                      qz::minihost::FaultKind::kThrow};
    EXPECT_EQ(host.RenderFrame(path, {}, in, out, fault), PF_Err_BAD_CALLBACK_PARAM)
        << qz::minihost::RenderPathName(path);
  }
}

// A sequence with no frame at the time asked for is the caller's error, not a render.
TEST_F(ModuleTest, ATimeWithoutAFrameIsRefused) {
  World out(PF_PixelFormat_ARGB32, 1, 1);
  EXPECT_THROW(
      host.RenderFrame(RenderPath::kSmart, {}, qz::minihost::LayerSource::Sequence({}), out),
      std::invalid_argument);
}

// Rows 1 GiB apart, five of them: every offset past the fourth row overflows 32 bits. The rows
// are lazily mapped, so only their pixels' pages cost memory.
TEST_F(ModuleTest, FramesWhoseRowsSpanMoreThan4GiBRender) {
  constexpr A_long kWidth = 3, kHeight = 5, kPadding = 1 << 30;
  for (PF_PixelFormat format : qz::minihost::kPixelFormats)
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart})
      for (PF_Fixed blend : {0x4000, 0x10000}) {  // iterate and blend; the copy short-cut
        SCOPED_TRACE(std::string(PF_PixelFormatName(format)) + " " +
                     qz::minihost::RenderPathName(path) + " blend " + std::to_string(blend));
        const qz::minihost::WorldLayout layout{.row_padding = kPadding, .lazy = true};
        World in(format, kWidth, kHeight, layout), out(format, kWidth, kHeight, layout),
            expected(format, kWidth, kHeight, layout);
        ASSERT_GT(int64_t{in.get()->rowbytes} * kHeight, int64_t{1} << 32);
        qz::validator::FillRandom(in, 5);
        const qz::validator::FrameParams p{0x8000, 1, 0, blend};
        Set(p.channel, p.invert, p.threshold, p.blend);
        qz::validator::ReferenceRender(in, expected, p);
        ASSERT_EQ(host.RenderFrame(path, {}, in, out), PF_Err_NONE);
        EXPECT_EQ(out.Pixels(), expected.Pixels());
        EXPECT_NE(out.Pixels(), World(format, kWidth, kHeight).Pixels()) << "left as it was";
      }
}

// The host reports an iteration's rows as its bands finish, from its pool threads, up to the
// extent's rows.
TEST(ModuleProgressTest, IterationReportsRowsDoneOfTheExtent) {
  // The callback runs on several pool threads, so the list of reports needs a lock.
  std::mutex mutex;
  std::vector<std::pair<A_long, A_long>> reports;
  Host host(TheModule().main_entry(),
            {.threads = 4, .progress = [&](A_long done, A_long total) {
               std::lock_guard lock(mutex);
               reports.emplace_back(done, total);
             }});
  ASSERT_EQ(host.Setup(), PF_Err_NONE);
  // The extent runs from row 10 up to row 290, which makes 280 rows, fewer than the frame's 300.
  World in(PF_PixelFormat_ARGB64, 20, 300), out(PF_PixelFormat_ARGB64, 20, 300,
                                                 {.extent = PF_LRect{2, 10, 18, 290}});
  ASSERT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, out), PF_Err_NONE);
  // A single report at the end would not be progress.
  ASSERT_GT(reports.size(), 1u);
  // Reports from different threads may arrive out of order, so the largest count is checked and
  // not the last.
  A_long most = 0;
  for (const auto& [done, total] : reports) {
    EXPECT_EQ(total, 280);
    EXPECT_GT(done, 0);
    most = std::max(most, done);
  }
  EXPECT_EQ(most, 280);
  // This host is not the fixture's, so no TearDown reads its violations.
  for (const auto& v : host.TakeViolations()) ADD_FAILURE() << v.ToString();
}

// The PiPL as the host reads it from the module: every property in order, byte for byte.
TEST_F(ModuleTest, PiplPropertiesAreExact) {
  const qz::minihost::Pipl pipl = qz::minihost::Pipl::Parse(TheModule().PiplBytes());
  auto bytes = [](std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); };
  auto pascal = [](const std::string& text, size_t padded) {
    std::vector<uint8_t> data(padded, 0);
    data[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), data.begin() + 1);
    return data;
  };
  const std::string url = qz::minihost::Register(TheModule()).support_url;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> expected = {
      {"kind", bytes({'T', 'K', 'F', 'e'})},
      {"name", pascal("QZ Threshold", 16)},
      {"catg", pascal("$$$/MediaCore/FiltersAndEffects/Category/Stylize=Stylize", 60)},
      {"8664", bytes({'M', 'a', 'i', 'n', 'E', 'n', 't', 'r', 'y', 0, 0, 0})},
      {"ePVR", bytes({2, 0, 0, 0})},
      {"eSVR", bytes({13, 0, 28, 0})},
      {"eVER", bytes({0x00, 0x06, 0x0C, 0x00})},
      {"eINF", bytes({0, 0, 0, 0})},
      {"eGLO", bytes({0x40, 0x00, 0x00, 0x02})},
      {"eGL2", bytes({0x00, 0x14, 0x00, 0x08})},
      {"eMNA", pascal("QZ Threshold", 16)},
      {"aeFL", bytes({0, 0, 0, 0})},
      {"eURL", pascal(url, (1 + url.size() + 3) / 4 * 4)},
  };
  ASSERT_EQ(pipl.properties().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pipl.properties()[i].key, expected[i].first);
    EXPECT_EQ(pipl.properties()[i].data, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(pipl.Get("eINF").length, 2u);
  EXPECT_EQ(pipl.Get("eURL").length, pipl.Get("eURL").data.size());
}

TEST_F(ModuleTest, RegistrationReturnsTheCallbacksError) {
  for (PF_Err answer : {1, -7, 0x7E57})
    EXPECT_EQ(qz::minihost::Register(TheModule(), answer).result, answer);
}

TEST_F(ModuleTest, MissingModuleOrNotAModuleIsAClearError) {
  const std::string text_file = testing::TempDir() + "not-a-module.so";
  std::ofstream(text_file) << "hello";
  for (const std::string& path : {text_file, testing::TempDir() + "missing.so"}) {
    try {
      Module module(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const qz::minihost::ModuleError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
  std::remove(text_file.c_str());
}

// A copy of the real module cut or emptied is refused by name before the loader maps it (a
// mapped page past a file's end would kill the process); the whole copy loads.
struct DamagedModule {
  const char* name;
  size_t keep;          // bytes of the module kept; SIZE_MAX for all
  size_t cut_from_end;  // bytes then cut from its end
  const char* message;
};

// The whole copy is the control: it shows that copying alone does not make a module unloadable, so
// the refusals are due to the cuts.
constexpr DamagedModule kDamagedModules[] = {
    {"Whole", SIZE_MAX, 0, nullptr},
    {"FirstPage", 4096, 0, "not a loadable module: it is cut short"},
    {"LastByteCut", SIZE_MAX, 1, "not a loadable module: it is cut short"},
    {"HeaderOnly", 256, 0, "not a loadable module: it is cut short"},
    {"Empty", 0, 0, "not a loadable module: it has no "},
};

class DamagedModuleTest : public ::testing::TestWithParam<DamagedModule> {};

TEST_P(DamagedModuleTest, IsRefusedByNameBeforeLoading) {
  const DamagedModule& c = GetParam();
  std::ifstream in(Module::DefaultPath(), std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  bytes.resize(std::min(bytes.size(), c.keep) - c.cut_from_end);
  const std::string path =
      testing::TempDir() + "damaged-" + c.name + qz::minihost::ModuleFileName("");
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  try {
    Module module(path);
    EXPECT_EQ(c.message, nullptr) << path << " loaded";
    EXPECT_NE(module.main_entry(), nullptr);
  } catch (const qz::minihost::ModuleError& error) {
    ASSERT_NE(c.message, nullptr) << error.what();
    EXPECT_EQ(std::string(error.what()).rfind(path + ": " + c.message, 0), 0u) << error.what();
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedModuleTest, ::testing::ValuesIn(kDamagedModules), CaseName());

}  // namespace
