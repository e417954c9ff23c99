// SPDX-License-Identifier: GPL-2.0-or-later
// A libFuzzer target: the fuzz input drives the effect's MainEntry through the minihost: the
// parameter values, world sizes, depths and extents, the rendering path, the commands sent, the
// suites withheld or handed out without functions, and the host call that fails, throws or hands
// out null. Any violation the minihost sees, or a frame without faults that differs from the
// reference model, stops the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "../aex/entry/MainEntry.h"
#include "../minihost/Host.h"
#include "../validator/RandomFrames.h"
#include "../validator/ReferenceRender.h"

namespace {

using qz::minihost::RenderPath;
using qz::minihost::World;

constexpr const char* kSuites[] = {kPFWorldSuite, kPFIterate8Suite, kPFIterate16Suite,
                                   kPFIterateFloatSuite};
constexpr PF_Cmd kRenderCommands[] = {PF_Cmd_RENDER, PF_Cmd_SMART_PRE_RENDER,
                                      PF_Cmd_SMART_RENDER};

[[noreturn]] void Stop(const std::string& why) {
  std::fprintf(stderr, "qz_fuzz_main_entry: %s\n", why.c_str());
  std::abort();
}

void StopOnViolations(qz::minihost::Host& host) {
  for (const qz::minihost::Violation& v : host.TakeViolations()) Stop(v.ToString());
}

A_long AnyValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return in.ConsumeIntegralInRange<A_long>(-2, 0x10002);  // near the sliders' range
    case 1: return in.ConsumeIntegralInRange<A_long>(-1, 6);         // near the popup's
    default: return in.ConsumeIntegral<A_long>();
  }
}

// Whether `fault` strikes the world suite's acquisition. A host that refuses it leaves the effect
// to take the format from the world's flags, which cannot say float, so no host does that with a
// float world.
bool FailsWorldSuite(qz::minihost::Host& host, RenderPath path, World& input,
                     const qz::minihost::Fault& fault) {
  World scratch(input.format(), input.width(), input.height());
  std::vector<qz::minihost::CommandRecord> log;
  host.RenderFrame(path, qz::minihost::FrameTime::OfFrame(0), input, scratch, {}, &log);
  for (const qz::minihost::CommandRecord& record : log)
    if (record.command == fault.command && fault.call <= static_cast<int>(record.calls.size()) &&
        record.calls[fault.call - 1].rfind("AcquireSuite " kPFWorldSuite, 0) == 0)
      return true;
  return false;
}

void RenderOne(FuzzedDataProvider& in, qz::minihost::Host& host,
               qz::validator::FrameParams& params) {
  // Without the world suite the effect takes a world's format from its flags, which cannot say
  // float: a host that withholds the suite, or hands it out without its function, gives 8-bit and
  // 16-bit worlds only.
  const qz::minihost::HostOptions& options = host.options();
  const bool flags_only = options.unavailable_suites.count(kPFWorldSuite) > 0 ||
                          options.suites_without_functions.count(kPFWorldSuite) > 0;
  const PF_PixelFormat format =
      qz::minihost::kPixelFormats[in.ConsumeIntegralInRange(0, flags_only ? 1 : 2)];
  const A_long width = in.ConsumeIntegralInRange<A_long>(1, 24);
  const A_long height = in.ConsumeIntegralInRange<A_long>(1, 12);
  qz::minihost::WorldLayout layout{.row_padding = 16 * in.ConsumeIntegralInRange<A_long>(0, 2)};
  if (in.ConsumeBool()) {
    layout.extent = PF_LRect{in.ConsumeIntegral<A_long>() % 40, in.ConsumeIntegral<A_long>() % 20,
                             in.ConsumeIntegral<A_long>() % 40, in.ConsumeIntegral<A_long>() % 20};
    if (in.ConsumeBool())  // far outside the world, as no host would send
      layout.extent = PF_LRect{in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_long>(),
                               in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_long>()};
  }
  qz::minihost::Fault fault;
  if (in.ConsumeBool())
    fault = {in.PickValueInArray(kRenderCommands), in.ConsumeIntegralInRange(1, 24),
             in.ConsumeIntegralInRange<PF_Err>(1, 0x7FFF),
             static_cast<qz::minihost::FaultKind>(in.ConsumeIntegralInRange(0, 2))};
  World input(format, width, height, layout), output(format, width, height, layout);
  qz::validator::FillRandom(input, in.ConsumeIntegral<uint32_t>());
  World expected(format, width, height, layout);
  qz::validator::ReferenceRender(input, expected, params);

  const RenderPath path = in.ConsumeBool() ? RenderPath::kSmart : RenderPath::kClassic;
  if (fault.call != 0 && format == PF_PixelFormat_ARGB128 &&
      FailsWorldSuite(host, path, input, fault))
    fault = {};
  const PF_Err err =
      host.RenderFrame(path, qz::minihost::FrameTime::OfFrame(0), input, output, fault);
  StopOnViolations(host);
  const bool clean = fault.call == 0 && options.unavailable_suites.empty() &&
                     options.suites_without_functions.empty() && !options.null_basic_suite;
  if (clean && err != PF_Err_NONE) Stop("a render without faults returned " + std::to_string(err));
  if (clean && output.Pixels() != expected.Pixels())
    Stop(std::string("a ") + PF_PixelFormatName(format) + " frame differs from the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  qz::minihost::HostOptions options;
  for (const char* suite : kSuites)
    if (in.ConsumeIntegralInRange(0, 7) == 0) options.unavailable_suites.insert(suite);
  for (const char* suite : kSuites)
    if (in.ConsumeIntegralInRange(0, 15) == 0) options.suites_without_functions.insert(suite);
  options.null_basic_suite = in.ConsumeIntegralInRange(0, 15) == 0;
  qz::minihost::Host host(MainEntry, options);
  if (const PF_Err err = host.Setup()) Stop("setup returned " + std::to_string(err));
  qz::validator::FrameParams params;
  for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const A_long index = in.ConsumeIntegralInRange<A_long>(1, 4);
        const A_long value = AnyValue(in);
        host.SetParam(index, value);
        A_long* fields[] = {&params.threshold, &params.channel, &params.invert, &params.blend};
        *fields[index - 1] = value;
        break;
      }
      case 1:
      case 2: RenderOne(in, host, params); break;
      case 3: host.About(in.ConsumeRandomLengthString(400)); break;
      default: {
        // Any command but those that need a host's render records or would add the parameters
        // again.
        const PF_Cmd cmd = in.ConsumeIntegralInRange<PF_Cmd>(-2, 44);
        if (cmd == PF_Cmd_PARAMS_SETUP || cmd == PF_Cmd_RENDER || cmd == PF_Cmd_SMART_PRE_RENDER ||
            cmd == PF_Cmd_SMART_RENDER)
          break;
        PF_OutData out{};
        host.Send({.cmd = cmd, .out_data = &out});
      }
    }
    StopOnViolations(host);
  }
  return 0;
}
