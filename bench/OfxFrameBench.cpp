// SPDX-License-Identifier: GPL-2.0-or-later
// A whole frame through the OpenFX plug-in, loaded from its bundle by our OpenFX test host, on
// one thread and on every core (the host's multi-thread suite), beside the same frame through
// the compositing host's module in the minihost ("frame/"): the OpenFX adapter should cost
// nothing over it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

#include "../support/UsableCpus.h"
#include "../ofxhost/OfxTestHost.h"
#include "BenchFrames.h"

namespace {

template <typename Depth>
constexpr qz::ofxhost::Depth kOfxDepth =
    std::is_same_v<Depth, bench::Depth8>    ? qz::ofxhost::Depth::kByte
    : std::is_same_v<Depth, bench::Depth16> ? qz::ofxhost::Depth::kShort
                                                 : qz::ofxhost::Depth::kFloat;

template <typename Depth>
void BM_OfxFrame(benchmark::State& state) {
  qz::ofxhost::OfxTestHost host({.threads = static_cast<unsigned>(state.range(0))});
  if (const std::string error = host.Open(qz::ofxhost::OfxTestHost::DefaultBundleBinary());
      !error.empty() || host.Start() != kOfxStatOK) {
    state.SkipWithError(("cannot start the OpenFX plug-in: " + error).c_str());
    return;
  }
  const OfxRectI frame{0, 0, bench::Width(), bench::Height()};
  qz::ofxhost::HostImage source({kOfxDepth<Depth>, frame}), output({kOfxDepth<Depth>, frame});
  source.FillRandom(2026);
  host.SetImage("Source", &source);
  host.SetImage("Output", &output);
  for (auto _ : state) {
    if (host.Render(0, frame) != kOfxStatOK) state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frame.x2 * frame.y2);
}

template <typename Depth>
void Register() {
  benchmark::RegisterBenchmark(("ofx-frame/" + std::string(bench::DepthName<Depth>())).c_str(),
                               BM_OfxFrame<Depth>)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(qz::support::UsableCpus())
      ->UseRealTime();
}

[[maybe_unused]] const bool kRegistered =
    (Register<bench::Depth8>(), Register<bench::Depth16>(),
     Register<bench::DepthFloat>(), true);

}  // namespace
