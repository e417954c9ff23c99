// SPDX-License-Identifier: GPL-2.0-or-later
// Each kernel of the module on a random 4K frame, the module rendering by the classic path
// through the minihost's iterate suite on one thread, as the host calls it; beside an effect
// whose pixel function only copies the pixel (the per-pixel call floor) and a memcpy of the
// frame (the memory floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "../effect/Description.h"
#include "../hostapi/aex/PF_IterateSuiteOf.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "BenchFrames.h"

namespace {

template <typename Pixel>
PF_Err CopyPixel(void*, A_long, A_long, Pixel* in, Pixel* out) {
  *out = *in;
  return PF_Err_NONE;
}

// An effect that only has the host iterate CopyPixel over its output, as the module iterates
// its kernels: the suite acquired and released around the one call.
template <typename Pixel>
PF_Err CopyEntry(PF_Cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef* params[],
                 PF_LayerDef* output, void*) {
  using Iterate = PF_IterateSuiteOf<Pixel>;
  const void* suite = nullptr;
  if (in_data->pica_basicP->AcquireSuite(Iterate::kName, kPFIterateSuiteVersion1, &suite) != 0)
    return PF_Err_BAD_CALLBACK_PARAM;
  const PF_Err err = static_cast<const typename Iterate::Suite*>(suite)->iterate(
      in_data, 0, output->height, &params[0]->u.ld, &output->extent_hint, nullptr,
      CopyPixel<Pixel>, output);
  in_data->pica_basicP->ReleaseSuite(Iterate::kName, kPFIterateSuiteVersion1);
  return err;
}

template <typename Depth>
void BM_Kernel(benchmark::State& state, qz::effect::Channel channel) {
  static const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
  qz::minihost::Host host(module.main_entry(), {.threads = 1, .check_worlds = false});
  if (host.Setup() != PF_Err_NONE) state.SkipWithError("setup failed");
  host.SetParam(qz::effect::kChannelParam.id.number, static_cast<A_long>(channel));
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  for (auto _ : state) {
    if (host.RenderFrame(qz::minihost::RenderPath::kClassic, {}, input, output) != PF_Err_NONE)
      state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void BM_CallFloor(benchmark::State& state) {
  qz::minihost::Host host(CopyEntry<Depth>, {.threads = 1, .check_worlds = false});
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  for (auto _ : state) {
    if (host.Send({.cmd = PF_Cmd_RENDER, .input = &input, .output = output.get()}))
      state.SkipWithError("iterate failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void BM_MemoryFloor(benchmark::State& state) {
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  const size_t bytes = size_t(input.get()->rowbytes) * input.height();
  for (auto _ : state) {
    std::memcpy(output.Row(0), input.Row(0), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void RegisterDepth() {
  const std::string depth = bench::DepthName<Depth>();
  for (const qz::effect::ChannelName& name : qz::effect::kChannelNames)
    benchmark::RegisterBenchmark(("kernel/" + depth + "/" + name.word).c_str(), BM_Kernel<Depth>,
                                 name.channel);
  benchmark::RegisterBenchmark(("call-floor/" + depth).c_str(), BM_CallFloor<Depth>);
  benchmark::RegisterBenchmark(("memory-floor/" + depth).c_str(), BM_MemoryFloor<Depth>);
}

[[maybe_unused]] const bool kRegistered =
    (RegisterDepth<bench::Depth8>(), RegisterDepth<bench::Depth16>(),
     RegisterDepth<bench::DepthFloat>(), true);

}  // namespace
