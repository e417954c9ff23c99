// SPDX-License-Identifier: GPL-2.0-or-later
// The effect core's row kernels (qz::effect::Render) over a random 4K frame on one thread, in
// each memory order, at each depth and for every channel, beside the memcpy of the same frame
// (memory-floor/DEPTH in KernelBench.cpp) that they are measured against; and luminance with a
// blend of a quarter.
#include <benchmark/benchmark.h>

#include <string>

#include "../effect/Render.h"
#include "BenchFrames.h"

namespace {

using qz::effect::Channel;
using qz::effect::Order;

template <typename Depth>
void BM_Rows(benchmark::State& state, Channel channel, Order order, int32_t blend) {
  using Sample = bench::SampleOf<Depth>;
  const qz::minihost::World& input = bench::RandomFrame<Depth>();
  qz::minihost::World output(input.format(), input.width(), input.height());
  const qz::effect::Values values{.threshold = 0x8000, .channel = channel, .blend = blend};
  const qz::effect::Rows<const Sample> in{reinterpret_cast<const Sample*>(input.Row(0)),
                                          input.get()->rowbytes};
  const qz::effect::Rows<Sample> out{reinterpret_cast<Sample*>(output.Row(0)),
                                     output.get()->rowbytes};
  for (auto _ : state) {
    qz::effect::Render<Sample>(values, order, in, out, input.width(), input.height());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * input.width() * input.height());
}

template <typename Depth>
void RegisterDepth() {
  for (const auto& [order_name, order] : {std::pair{"rgba", Order::kRgba}, {"argb", Order::kArgb}})
    for (const qz::effect::ChannelName& name : qz::effect::kChannelNames)
      benchmark::RegisterBenchmark(("row/" + std::string(bench::DepthName<Depth>()) + "/" +
                                    order_name + "/" + name.word)
                                       .c_str(),
                                   BM_Rows<Depth>, name.channel, order, 0);
  // With a blend of a quarter: the threshold, then the mix with the original, row by row.
  benchmark::RegisterBenchmark(
      ("row/" + std::string(bench::DepthName<Depth>()) + "/rgba/luminance-blend").c_str(),
      BM_Rows<Depth>, Channel::kLuminance, Order::kRgba, 0x4000);
}

[[maybe_unused]] const bool kRegistered =
    (RegisterDepth<bench::Depth8>(), RegisterDepth<bench::Depth16>(),
     RegisterDepth<bench::DepthFloat>(), true);

}  // namespace
