// SPDX-License-Identifier: GPL-2.0-or-later
// A whole frame through the module's MainEntry by the smart path, on one thread and on every
// core, beside memcpy of the frame split over as many threads (the memory floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../support/UsableCpus.h"
#include "BenchFrames.h"

namespace {

// Registers two timed loops for each pixel depth during static initialisation, so they exist
// before main runs the benchmarks. Both loops take their thread count from the benchmark's first
// argument and write the same random input into an output world of equal format and size. Each
// reports pixels as items, which lets the closing table divide one rate by the other.
int Threads(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

template <typename Depth>
void BM_Frame(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the module loads once per depth.
  static const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
  qz::minihost::Host host(module.main_entry(), {.threads = Threads(state), .check_worlds = false});
  if (host.Setup() != PF_Err_NONE) state.SkipWithError("setup failed");
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  for (auto _ : state) {
    if (host.RenderFrame(qz::minihost::RenderPath::kSmart, {}, input, output) != PF_Err_NONE)
      state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void BM_MemcpySplit(benchmark::State& state) {
  qz::support::ThreadPool pool(Threads(state));
  qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  const size_t row_bytes = static_cast<size_t>(input.get()->rowbytes);
  for (auto _ : state) {
    // Each band is one block copy, so both worlds must share the input's stride: top 540 and
    // bottom 1080 copy 540 strides.
    qz::support::ParallelRows(pool, 0, input.height(), [&](int top, int bottom) {
      std::memcpy(output.Row(top), input.Row(top), row_bytes * static_cast<size_t>(bottom - top));
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void RegisterDepth() {
  const std::string depth = bench::DepthName<Depth>();
  using Function = void (*)(benchmark::State&);
  // PrintRatios swaps one prefix for the other to find the floor, so the rest of the two names
  // must match.
  const std::pair<std::string, Function> benchmarks[] = {{"frame/", BM_Frame<Depth>},
                                                          {"memcpy-split/", BM_MemcpySplit<Depth>}};
  // Wall-clock time counts the work of the other threads, which the calling thread's CPU time
  // would miss.
  for (const auto& [name, run] : benchmarks)
    benchmark::RegisterBenchmark((name + depth).c_str(), run)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(qz::support::UsableCpus())
        ->UseRealTime();
}

[[maybe_unused]] const bool kRegistered =
    (RegisterDepth<bench::Depth8>(), RegisterDepth<bench::Depth16>(),
     RegisterDepth<bench::DepthFloat>(), true);

}  // namespace
