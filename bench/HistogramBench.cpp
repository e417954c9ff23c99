// SPDX-License-Identifier: GPL-2.0-or-later
// What the automatic threshold adds to a frame: the histogram of each measure of a 4K frame of
// random pixels on one thread and on every core, and Otsu's level with its slider value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "../cli/auto/AutoThreshold.h"
#include "../support/UsableCpus.h"
#include "BenchFrames.h"

using namespace qz::cli;

namespace {

template <typename Depth>
void BM_Histogram(benchmark::State& state) {
  const qz::minihost::World& frame = bench::RandomFrame<Depth>();
  const auto channel = static_cast<qz::effect::Channel>(state.range(0));
  qz::support::ThreadPool pool(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(HistogramOf(frame, channel, &pool));
  state.SetItemsProcessed(state.iterations() * frame.width() * frame.height());
}

template <typename Depth>
void BM_ChooseOtsu(benchmark::State& state) {
  const MeasureHistogram histogram =
      HistogramOf(bench::RandomFrame<Depth>(), qz::effect::Channel::kLuminance);
  for (auto _ : state) benchmark::DoNotOptimize(Choose(histogram, {AutoMethod::kOtsu}));
}

template <typename Depth>
void RegisterDepth() {
  const std::string depth = bench::DepthName<Depth>();
  benchmark::RegisterBenchmark(("histogram/" + depth).c_str(), BM_Histogram<Depth>)
      ->ArgNames({"channel", "threads"})
      ->ArgsProduct(
          {benchmark::CreateDenseRange(static_cast<int>(qz::effect::Channel::kLuminance),
                                       static_cast<int>(qz::effect::Channel::kAlpha), 1),
           {1, qz::support::UsableCpus()}})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("choose-otsu/" + depth).c_str(), BM_ChooseOtsu<Depth>)
      ->Unit(benchmark::kMicrosecond);
}

[[maybe_unused]] const bool kRegistered =
    (RegisterDepth<bench::Depth8>(), RegisterDepth<bench::Depth16>(),
     RegisterDepth<bench::DepthFloat>(), true);

}  // namespace
