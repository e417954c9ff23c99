// SPDX-License-Identifier: GPL-2.0-or-later
// PNG's unfiltering of 4K rows of each filter type at the pixel sizes of RGB and RGBA at 8 and 16
// bits, in bytes per second, against a copy of the same rows: the floor of any decoder that
// touches each byte once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "../image/PngUnfilter.h"
#include "BenchFrames.h"

namespace {

// 64 rows of random bytes, each `bpp` x the frame's width, filtered with `type`. Unfiltered over
// and over in place: each pass costs the same whatever the bytes.
std::vector<uint8_t> FilteredRows(size_t bpp, uint8_t type, size_t* stride) {
  *stride = size_t(bench::Width()) * bpp + 1;
  std::vector<uint8_t> rows(*stride * 64 + qz::io::kUnfilterPadding);
  std::mt19937 rng(7);
  for (uint8_t& byte : rows) byte = uint8_t(rng());
  for (size_t y = 0; y < 64; ++y) rows[y * *stride] = type;
  return rows;
}

void BM_Unfilter(benchmark::State& state, uint8_t type, size_t bpp) {
  size_t stride = 0;
  std::vector<uint8_t> rows = FilteredRows(bpp, type, &stride);
  for (auto _ : state) {
    if (!qz::io::UnfilterRows(rows.data(), stride, 64, bpp)) state.SkipWithError("bad filter");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(stride * 64));
}

void BM_RowCopy(benchmark::State& state) {
  size_t stride = 0;
  const std::vector<uint8_t> rows = FilteredRows(4, 0, &stride);
  std::vector<uint8_t> copy(rows.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), rows.data(), stride * 64);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(stride * 64));
}

BENCHMARK(BM_RowCopy)->Name("unfilter-floor/copy");
#define QZ_UNFILTER_BENCH(name, type)                                          \
  BENCHMARK_CAPTURE(BM_Unfilter, name / 3, type, 3)->Name("unfilter/" #name "/3"); \
  BENCHMARK_CAPTURE(BM_Unfilter, name / 4, type, 4)->Name("unfilter/" #name "/4"); \
  BENCHMARK_CAPTURE(BM_Unfilter, name / 6, type, 6)->Name("unfilter/" #name "/6"); \
  BENCHMARK_CAPTURE(BM_Unfilter, name / 8, type, 8)->Name("unfilter/" #name "/8")
QZ_UNFILTER_BENCH(sub, 1);
QZ_UNFILTER_BENCH(up, 2);
QZ_UNFILTER_BENCH(average, 3);
QZ_UNFILTER_BENCH(paeth, 4);

}  // namespace
