// The built module, loaded by the minihost as a host loads it: golden frames, the classic and
// smart paths, sequences and frames larger than 4 GiB, every host call failed in turn, and many
// frames rendered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "../minihost/DynamicLibrary.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../minihost/Pipl.h"
#include "../minihost/Registration.h"
#include "../validator/FaultExpectations.h"
#include "../validator/RandomFrames.h"
#include "../validator/ReferenceRender.h"
#include "CaseName.h"

namespace {

using minihost::CommandRecord;
using minihost::Fault;
using minihost::FrameTime;
using minihost::Host;
using minihost::Module;
using minihost::RenderPath;
using minihost::World;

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

TEST_F(ModuleTest, ClassicAndSmartPathsGiveTheSameFrame) {
  // The padding makes a row longer than its pixels and the extent leaves a margin on all four
  // sides, so code that assumes packed rows or a full frame is caught.
  const minihost::WorldLayout layout{.row_padding = 24, .extent = PF_LRect{3, 2, 35, 20}};
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    World in(format, 37, 23, layout);
    validator::FillRandom(in, format);
    for (A_long channel = 1; channel <= 4; ++channel)
      for (bool invert : {false, true}) {
        SCOPED_TRACE(std::string(PF_PixelFormatName(format)) + " channel " +
                     std::to_string(channel) + (invert ? " inverted" : ""));
        // Only channel 2 is blended, so both the blended and the unblended way are compared
        // without doubling the loop.
        Set(channel, invert, 0x6000, channel == 2 ? 0x4000 : 0);
        World classic(format, 37, 23, layout), smart(format, 37, 23, layout);
        ASSERT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, classic), PF_Err_NONE);
        ASSERT_EQ(host.RenderFrame(RenderPath::kSmart, {}, in, smart), PF_Err_NONE);
        EXPECT_EQ(classic.Pixels(), smart.Pixels());
        // Two paths that wrote nothing would also agree; the frame must differ from a fresh world.
        EXPECT_NE(classic.Pixels(), World(format, 37, 23, layout).Pixels());
      }
  }
}

// A sequence whose every frame differs, at NTSC's 24000/1001 from a time that is not zero: the
// frame rendered at each time must be that time's, by both paths, so that any swap or misuse of
// current_time, time_step and time_scale gives a violation or another frame.
TEST_F(ModuleTest, EachTimeOfASequenceRendersItsOwnFrame) {
  // The frames lie at 7007, 8008, 9009 and 10010 in units of 1/24000 s. Step and scale differ, and
  // no time is zero, which would hide a wrong scale.
  constexpr A_long kStep = 1001, kFirst = 7;
  constexpr A_u_long kScale = 24000;
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    std::vector<World> frames;
    std::map<A_long, World*> by_time;
    for (A_long f = 0; f < 4; ++f)
      validator::FillRandom(frames.emplace_back(format, 5, 3), format + f);
    // The pointers are taken in a second loop because emplace_back may move the worlds as the
    // vector grows, which would leave earlier pointers dangling.
    for (A_long f = 0; f < 4; ++f) by_time[(kFirst + f) * kStep] = &frames[f];
    const auto source = minihost::LayerSource::Sequence(by_time);
    // Here the threshold comes first, then channel, invert and blend; Set takes the channel first
    // and the threshold third.
    const validator::FrameParams p{0x7000, 2, 1, 0x3000};
    Set(p.channel, p.invert, p.threshold, p.blend);
    for (A_long f = 0; f < 4; ++f)
      for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        SCOPED_TRACE(std::string(PF_PixelFormatName(format)) + " frame " + std::to_string(f) +
                     " " + minihost::RenderPathName(path));
        World out(format, 5, 3), expected(format, 5, 3);
        // The expected pixels come from the reference and not from the module, so an error that
        // both paths share is found too.
        validator::ReferenceRender(frames[f], expected, p);
        ASSERT_EQ(host.RenderFrame(path, {(kFirst + f) * kStep, kStep, kScale}, source, out),
                  PF_Err_NONE);
        EXPECT_EQ(out.Pixels(), expected.Pixels());
      }
  }
  // With no frame at all in the sequence, the host throws instead of returning an error code.
  World out(PF_PixelFormat_ARGB32, 1, 1);
  EXPECT_THROW(host.RenderFrame(RenderPath::kSmart, {}, minihost::LayerSource::Sequence({}), out),
               std::invalid_argument);
}

// Rows 1 GiB apart, five of them: every offset past the fourth row overflows 32 bits. The rows
// are lazily mapped, so only their pixels' pages cost memory.
TEST_F(ModuleTest, FramesWhoseRowsSpanMoreThan4GiBRender) {
  constexpr A_long kWidth = 3, kHeight = 5, kPadding = 1 << 30;
  for (PF_PixelFormat format : minihost::kPixelFormats)
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart})
      for (PF_Fixed blend : {0x4000, 0x10000}) {  // iterate and blend; the copy short-cut
        SCOPED_TRACE(std::string(PF_PixelFormatName(format)) + " " +
                     minihost::RenderPathName(path) + " blend " + std::to_string(blend));
        const minihost::WorldLayout layout{.row_padding = kPadding, .lazy = true};
        World in(format, kWidth, kHeight, layout), out(format, kWidth, kHeight, layout),
            expected(format, kWidth, kHeight, layout);
        // Confirms that the layout really crosses 4 GiB. One factor is widened first, since the
        // product would overflow in 32 bits.
        ASSERT_GT(int64_t{in.get()->rowbytes} * kHeight, int64_t{1} << 32);
        validator::FillRandom(in, 5);
        const validator::FrameParams p{0x8000, 1, 0, blend};
        Set(p.channel, p.invert, p.threshold, p.blend);
        validator::ReferenceRender(in, expected, p);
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

// Renders once cleanly to learn which host calls each command makes, then renders again once per
// call with just that call failing. The fixture's TearDown finds whatever a failed render left
// checked out. All renders share one host, so each failure is also followed by further work.
TEST_F(ModuleTest, EveryFailedHostCallReturnsItsErrorWithTheLedgerBalanced) {
  int failed = 0;
  for (PF_PixelFormat format : minihost::kPixelFormats)
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart})
      for (PF_Fixed blend : {0, 0x8000, 0x10000}) {
        Set(3, false, 0x8000, blend);
        World in(format, 9, 5), out(format, 9, 5);
        std::vector<CommandRecord> clean;
        ASSERT_EQ(host.RenderFrame(path, {}, in, out, {}, &clean), PF_Err_NONE);
        for (const CommandRecord& command : clean)
          for (size_t n = 1; n <= command.calls.size(); ++n) {
            const std::string& call = command.calls[n - 1];
            SCOPED_TRACE(std::string(PF_CmdName(command.command)) + " call " +
                         std::to_string(n) + " " + call + " " + PF_PixelFormatName(format));
            const Fault fault{command.command, static_cast<int>(n), kInjected};
            // What the module should return depends on which call failed, so the expectation is
            // looked up by the call's name.
            EXPECT_EQ(host.RenderFrame(path, {}, in, out, fault),
                      validator::ExpectedResultOfFailedCall(call, kInjected));
            ++failed;
          }
      }
  RecordProperty("host_calls_failed", failed);
  // Guards against passing on empty records, where the loops would run without failing a single
  // call.
  EXPECT_GT(failed, 100);
}

// The PiPL as the host reads it from the module: every property in order, byte for byte.
TEST_F(ModuleTest, PiplPropertiesAreExact) {
  const minihost::Pipl pipl = minihost::Pipl::Parse(TheModule().PiplBytes());
  auto bytes = [](std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); };
  // A Pascal string: a length byte, the text, then zeros up to `padded`, which must be at least
  // the text's size plus 1. "QZ Threshold" takes 1 + 12 = 13 bytes, padded to 16.
  auto pascal = [](const std::string& text, size_t padded) {
    std::vector<uint8_t> data(padded, 0);
    data[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), data.begin() + 1);
    return data;
  };
  // The address is read from the registration instead of being written out, so this checks that
  // both agree. Its size is rounded up to a multiple of 4 below: 20 characters and the length byte
  // make 21, padded to 24.
  const std::string url = minihost::Register(TheModule()).support_url;
  // The order counts, as the properties are compared by position. Numbers are stored with the low
  // byte first, so {13, 0, 28, 0} holds 13 and then 28. The entry point is no Pascal string: its 9
  // characters are followed by 3 zeros.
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
  // Stops here on a different count, since the loop indexes both lists.
  ASSERT_EQ(pipl.properties().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pipl.properties()[i].key, expected[i].first);
    EXPECT_EQ(pipl.properties()[i].data, expected[i].second) << expected[i].first;
  }
  // This property states 2 bytes although its data above has 4, so its length leaves out the
  // padding. That of eURL includes it.
  EXPECT_EQ(pipl.Get("eINF").length, 2u);
  EXPECT_EQ(pipl.Get("eURL").length, pipl.Get("eURL").data.size());
}

// The module describes itself in several places: the PiPL, the registration, the global setup and
// the About text. The first half pins the registration to fixed values; the second compares the
// others with it, so a change made in only one place fails.
TEST_F(ModuleTest, RegistrationPiplGlobalSetupAndAboutAgree) {
  const minihost::Pipl pipl = minihost::Pipl::Parse(TheModule().PiplBytes());
  const minihost::Registration r = minihost::Register(TheModule());
  EXPECT_EQ(r.result, PF_Err_NONE);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.name, "QZ Threshold");
  EXPECT_EQ(r.match_name, "QZ Threshold");
  EXPECT_EQ(r.category, "$$$/MediaCore/FiltersAndEffects/Category/Stylize=Stylize");
  EXPECT_EQ(r.entry_point, "MainEntry");
  // The four bytes T, K, F, e of the PiPL's kind, read with the low byte first.
  EXPECT_EQ(r.kind, 0x65464B54);
  EXPECT_EQ(r.api_major, 13);
  EXPECT_EQ(r.api_minor, 28);
  EXPECT_EQ(r.reserved_info, 8);
  // A search backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(r.support_url.rfind("https://", 0), 0u) << r.support_url;

  EXPECT_EQ(pipl.Get("name").Text(), r.name);
  EXPECT_EQ(pipl.Get("eMNA").Text(), r.match_name);
  EXPECT_EQ(pipl.Get("catg").Text(), r.category);
  EXPECT_EQ(pipl.Get("8664").Text(), r.entry_point);
  EXPECT_EQ(pipl.Get("kind").U32(), static_cast<uint32_t>(r.kind));
  EXPECT_EQ(pipl.Get("eURL").Text(), r.support_url);
  EXPECT_EQ(pipl.Get("eVER").U32(), host.global_setup_out().my_version);
  EXPECT_EQ(pipl.Get("eGLO").U32(), static_cast<uint32_t>(host.global_setup_out().out_flags));
  EXPECT_EQ(pipl.Get("eGL2").U32(), static_cast<uint32_t>(host.global_setup_out().out_flags2));
  EXPECT_NE(host.About().find("\r" + r.name + ", v1.8  ("), std::string::npos);
}

TEST_F(ModuleTest, RegistrationReturnsTheCallbacksError) {
  // The second argument is what the host's callback answers; a negative code has to come back
  // unchanged as well.
  for (PF_Err answer : {1, -7, 0x7E57}) EXPECT_EQ(minihost::Register(TheModule(), answer).result, answer);
}

TEST_F(ModuleTest, MissingModuleOrNotAModuleIsAClearError) {
  const std::string text_file = testing::TempDir() + "not-a-module.so";
  // The stream is a temporary, so the file is written and closed before the module is opened. The
  // same holds for the damaged copies further down.
  std::ofstream(text_file) << "hello";
  for (const std::string& path : {text_file, testing::TempDir() + "missing.so"}) {
    try {
      Module module(path);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << path << " loaded";
    } catch (const minihost::ModuleError& error) {
      // The message must name the path, so that a user can tell which file was meant.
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
  // The size is limited first and then cut: SIZE_MAX and 1 give the file's size less one byte. The
  // cut must not exceed what is kept, as the unsigned difference would wrap.
  bytes.resize(std::min(bytes.size(), c.keep) - c.cut_from_end);
  const std::string path = testing::TempDir() + "damaged-" + c.name + minihost::ModuleFileName("");
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  try {
    Module module(path);
    // A damaged copy that loads anyway arrives here with a message set, and fails.
    EXPECT_EQ(c.message, nullptr) << path << " loaded";
    EXPECT_NE(module.main_entry(), nullptr);
  } catch (const minihost::ModuleError& error) {
    ASSERT_NE(c.message, nullptr) << error.what();
    // The error must begin with the path and the reason; text after that is free, so the table may
    // give just the start of a message.
    EXPECT_EQ(std::string(error.what()).rfind(path + ": " + c.message, 0), 0u) << error.what();
  }
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedModuleTest, ::testing::ValuesIn(kDamagedModules), CaseName());

// Frames of a keyframed sequence rendered on many threads at once, through a shared host pool,
// against the same frames rendered one by one on one thread.
TEST(ModuleMultiFrameTest, ManyFramesAtOnceAreBitIdenticalToSingleThreaded) {
  // Thread t renders frames t, t + 8 and t + 16, three each.
  constexpr int kFrames = 24, kRenderThreads = 8;
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    SCOPED_TRACE(PF_PixelFormatName(format));
    World in(format, 61, 33);
    validator::FillRandom(in, 99);
    // Gives both hosts the same keyframes, so threading and path are what differs between them.
    auto setup = [&](Host& host) {
      ASSERT_EQ(host.Setup(), PF_Err_NONE);
      host.SetParam(kThreshold, minihost::ParamValue::Keyframed({{0, 0}, {kFrames - 1, 0x10000}}));
      // The channel changes along the sequence, so frames rendered at the same moment need
      // different parameters and a value shared between them would show.
      host.SetParam(kChannel, minihost::ParamValue::Keyframed({{0, 1}, {6, 2}, {12, 3}, {18, 4}}));
      host.SetParam(kBlend, minihost::ParamValue::Keyframed({{0, 0}, {kFrames - 1, 0x9000}}));
    };
    // Eight render threads share the second host and its pool of 4, so several frames compete for
    // the same pool.
    Host single(TheModule().main_entry()), many(TheModule().main_entry(), {.threads = 4});
    setup(single);
    setup(many);
    // Both lists are complete before the first thread starts; growing them later could move a
    // world that a thread is writing.
    std::vector<World> expected, actual;
    for (int f = 0; f < kFrames; ++f) {
      expected.emplace_back(format, 61, 33);
      actual.emplace_back(format, 61, 33);
      ASSERT_EQ(single.RenderFrame(RenderPath::kSmart, FrameTime::OfFrame(f), in, expected[f]),
                PF_Err_NONE);
    }
    std::vector<std::thread> threads;
    // Starts at -1, so a frame that no thread rendered counts as failed. Each thread writes only
    // the elements of its own frames, which needs no lock.
    std::vector<PF_Err> results(kFrames, -1);
    for (int t = 0; t < kRenderThreads; ++t)
      threads.emplace_back([&, t] {
        // The stride of 8 is even, so a thread keeps to one path: smart for even t, classic for
        // odd. The expected frames are all smart, so the odd ones also compare the two paths.
        for (int f = t; f < kFrames; f += kRenderThreads)
          results[f] = many.RenderFrame(f % 2 ? RenderPath::kClassic : RenderPath::kSmart,
                                        FrameTime::OfFrame(f), in, actual[f]);
      });
    // The results and pixels may be read only after all threads have ended.
    for (auto& thread : threads) thread.join();
    for (int f = 0; f < kFrames; ++f) {
      EXPECT_EQ(results[f], PF_Err_NONE) << "frame " << f;
      EXPECT_EQ(actual[f].Pixels(), expected[f].Pixels()) << "frame " << f;
    }
    // If the keyframes had no effect, equal frames would hide a mix-up between times.
    EXPECT_NE(expected[0].Pixels(), expected[kFrames - 1].Pixels()) << "time made no difference";
    for (Host* host : {&single, &many})
      for (const auto& v : host->TakeViolations()) ADD_FAILURE() << v.ToString();
  }
}

}  // namespace
