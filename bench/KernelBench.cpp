// Each kernel on a random 4K frame through the minihost's iterate suite on one thread, as the
// host calls it, beside a kernel that only copies the pixel (the per-pixel call floor) and a
// memcpy of the frame (the memory floor).
#include <benchmark/benchmark.h>

#include <cstring>

#include "../minihost/Host.h"
#include "../aex/params/ChannelMode.h"
#include "../aex/render/IterateWithSuite.h"
#include "../aex/render/ThresholdKernels.h"
#include "BenchFrames.h"

namespace {

using qz::effect::MakeThresholds;
using qz::effect::Thresholds;

template <typename Depth>
struct IterateJob {
  typename Depth::PixelFunc kernel;
  Thresholds settings;
};

// An effect that only has the host iterate a kernel over its output: sent as one command.
template <typename Depth>
PF_Err IterateEntry(PF_Cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef* params[],
                    PF_LayerDef* output, void* extra) {
  auto* job = static_cast<IterateJob<Depth>*>(extra);
  return qz::render::IterateWithSuite<Depth>(in_data, 0, output->height, &params[0]->u.ld,
                                 &output->extent_hint, &job->settings, job->kernel, output);
}

template <typename Depth>
PF_Err CopyPixel(void*, A_long, A_long, typename Depth::Pixel* in, typename Depth::Pixel* out) {
  *out = *in;
  return PF_Err_NONE;
}

template <typename Depth>
void RunIterate(benchmark::State& state, typename Depth::PixelFunc kernel, A_long mode) {
  qz::minihost::Host host(IterateEntry<Depth>, {.threads = 1});
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  IterateJob<Depth> job{kernel, MakeThresholds(0.5, Depth::kScale, false,
                                                      mode == qz::params::CHANNEL_LUMINANCE)};
  for (auto _ : state) {
    if (host.Send({.cmd = PF_Cmd_RENDER, .input = &input, .output = output.get(), .extra = &job}))
      state.SkipWithError("iterate failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth, A_long kMode>
void BM_Kernel(benchmark::State& state) {
  RunIterate<Depth>(state, qz::render::KernelFor<Depth>(kMode), kMode);
}

template <typename Depth>
void BM_CallFloor(benchmark::State& state) {
  RunIterate<Depth>(state, CopyPixel<Depth>, 0);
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
  benchmark::RegisterBenchmark(("kernel/" + depth + "/luminance").c_str(),
                               BM_Kernel<Depth, qz::params::CHANNEL_LUMINANCE>);
  benchmark::RegisterBenchmark(("kernel/" + depth + "/rgb").c_str(),
                               BM_Kernel<Depth, qz::params::CHANNEL_RGB>);
  benchmark::RegisterBenchmark(("kernel/" + depth + "/saturation").c_str(),
                               BM_Kernel<Depth, qz::params::CHANNEL_SATURATION>);
  benchmark::RegisterBenchmark(("kernel/" + depth + "/alpha").c_str(),
                               BM_Kernel<Depth, qz::params::CHANNEL_ALPHA>);
  benchmark::RegisterBenchmark(("call-floor/" + depth).c_str(), BM_CallFloor<Depth>);
  benchmark::RegisterBenchmark(("memory-floor/" + depth).c_str(), BM_MemoryFloor<Depth>);
}

[[maybe_unused]] const bool kRegistered =
    (RegisterDepth<qz::render::Depth8>(), RegisterDepth<qz::render::Depth16>(),
     RegisterDepth<qz::render::DepthFloat>(), true);

}  // namespace
