// SPDX-License-Identifier: GPL-2.0-or-later
// The image layer on a frame such as the effect writes: two-level colours under a smooth alpha,
// written as PNG at each compression and read back, on every core; pixels per second and the
// file's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "../image/Image.h"
#include "BenchFrames.h"

namespace {

namespace fs = std::filesystem;

// Colours thresholded from smooth waves, alpha a ramp across the frame: runs and gradients, as
// a rendered photograph gives.
const qz::io::Image& TwoLevelFrame() {
  static const qz::io::Image image = [] {
    const A_long width = bench::Width(), height = bench::Height();
    qz::io::Frame frame(qz::io::PixelType::k8, width, height);
    for (A_long y = 0; y < height; ++y)
      for (A_long x = 0; x < width; ++x) {
        const double wave = std::sin(x * 0.013 + std::sin(y * 0.007) * 3) * std::cos(y * 0.011);
        const auto level = [&](double shift) { return uint8_t(wave > shift ? 255 : 0); };
        frame.At<qz::io::Pixel8>(x, y) = {uint8_t(255 * x / width), level(0), level(0.3),
                                          level(-0.3)};
      }
    qz::io::FileHeader header;
    header.width = width;
    header.height = height;
    header.channels = {"R", "G", "B", "A"};
    return qz::io::Image{std::move(frame), header, {}};
  }();
  return image;
}

std::string BenchPath(const char* name) {
  return (fs::temp_directory_path() / ("qz-bench-" + std::to_string(getpid()) + "-" + name))
      .string();
}

qz::support::ThreadPool& Pool() {
  static qz::support::ThreadPool pool(0);
  return pool;
}

void BM_PngWrite(benchmark::State& state, qz::io::Compression compression) {
  const qz::io::Image& frame = TwoLevelFrame();
  const std::string path = BenchPath("write.png");
  for (auto _ : state)
    qz::io::WriteImage(path, frame.frame, frame, {.compression = compression, .pool = &Pool()});
  state.SetItemsProcessed(state.iterations() * frame.header.width * frame.header.height);
  state.counters["bytes"] = double(fs::file_size(path));
  fs::remove(path);
}
BENCHMARK_CAPTURE(BM_PngWrite, auto, qz::io::Compression::kAuto) -> UseRealTime();
BENCHMARK_CAPTURE(BM_PngWrite, fast, qz::io::Compression::kFast)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngWrite, small, qz::io::Compression::kSmall)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngWrite, none, qz::io::Compression::kNone)->UseRealTime();

void BM_PngRead(benchmark::State& state) {
  const qz::io::Image& frame = TwoLevelFrame();
  const std::string path = BenchPath("read.png");
  qz::io::WriteImage(path, frame.frame, frame, {.pool = &Pool()});
  for (auto _ : state) benchmark::DoNotOptimize(qz::io::ReadImage(path, {.pool = &Pool()}));
  state.SetItemsProcessed(state.iterations() * frame.header.width * frame.header.height);
  fs::remove(path);
}
BENCHMARK(BM_PngRead)->UseRealTime();

}  // namespace
