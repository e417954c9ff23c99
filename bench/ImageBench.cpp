// SPDX-License-Identifier: GPL-2.0-or-later
// The image layer on a frame such as the effect writes: two-level colours under a smooth alpha,
// written as PNG at each compression and read back, on every core; pixels per second and the
// file's bytes; and the 16-bit rows' conversions to the host's range and back on one thread,
// beside a copy of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "../image/Image.h"
#include "../image/Rows16.h"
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

// A frame's 16-bit file codes, `channels` a pixel, random, so that half the codes are odd.
std::vector<uint16_t> Codes16(size_t channels) {
  std::vector<uint16_t> codes(size_t(bench::Width()) * size_t(bench::Height()) * channels);
  std::mt19937 rng(3);
  for (uint16_t& code : codes) code = uint16_t(rng());
  return codes;
}

// The file sources of the host slots (alpha, red, green, blue) of RGB and of RGBA.
const int* SourcesOf(size_t channels) {
  static constexpr int kRgb[] = {-1, 0, 1, 2}, kRgba[] = {3, 0, 1, 2};
  return channels == 3 ? kRgb : kRgba;
}

// Bytes per second of file codes, each row converted to host pixels with its odd-code bits.
void BM_HostRow16(benchmark::State& state, size_t channels) {
  const int64_t width = bench::Width(), height = bench::Height();
  const std::vector<uint16_t> codes = Codes16(channels);
  std::vector<uint16_t> host(size_t(width) * size_t(height) * 4);
  std::vector<uint64_t> odd(host.size() / 64 + 1);
  const size_t words = (size_t(width) + 15) / 16;
  for (auto _ : state)
    for (int64_t y = 0; y < height; ++y)
      qz::io::HostRow16(&codes[size_t(y * width) * channels], channels, SourcesOf(channels), width,
                        &host[size_t(y * width) * 4], &odd[size_t(y) * words % odd.size()]);
  state.SetBytesProcessed(state.iterations() * int64_t(codes.size() * 2));
}
BENCHMARK_CAPTURE(BM_HostRow16, rgb, 3)->Name("rows16/host/rgb");
BENCHMARK_CAPTURE(BM_HostRow16, rgba, 4)->Name("rows16/host/rgba");

// Bytes per second of file codes written from host pixels, with the source's codes kept where
// `original` (every other sample left as the source's).
void BM_FileRow16(benchmark::State& state, size_t channels, bool original) {
  const int64_t width = bench::Width(), height = bench::Height();
  const std::vector<uint16_t> codes = Codes16(channels);
  std::vector<uint16_t> source(size_t(width) * size_t(height) * 4), result(source.size());
  std::vector<uint64_t> odd(source.size() / 64 + 1);
  const size_t words = (size_t(width) + 15) / 16;
  for (int64_t y = 0; y < height; ++y)
    qz::io::HostRow16(&codes[size_t(y * width) * channels], channels, SourcesOf(channels), width,
                      &source[size_t(y * width) * 4], &odd[size_t(y) * words]);
  for (size_t i = 0; i < result.size(); ++i) result[i] = i % 2 ? source[i] : uint16_t(i % 32769);
  static constexpr int kSlots[] = {1, 2, 3, 0};
  std::vector<uint16_t> out(codes.size());
  for (auto _ : state)
    for (int64_t y = 0; y < height; ++y)
      qz::io::FileRow16(&result[size_t(y * width) * 4],
                        original ? &source[size_t(y * width) * 4] : nullptr,
                        original ? &odd[size_t(y) * words] : nullptr, kSlots, channels, width,
                        &out[size_t(y * width) * channels]);
  state.SetBytesProcessed(state.iterations() * int64_t(out.size() * 2));
}
BENCHMARK_CAPTURE(BM_FileRow16, rgb, 3, false)->Name("rows16/file/rgb");
BENCHMARK_CAPTURE(BM_FileRow16, rgba, 4, false)->Name("rows16/file/rgba");
BENCHMARK_CAPTURE(BM_FileRow16, rgb-kept, 3, true)->Name("rows16/file/rgb-kept");
BENCHMARK_CAPTURE(BM_FileRow16, rgba-kept, 4, true)->Name("rows16/file/rgba-kept");

// The floor: the host frame's bytes copied.
void BM_Rows16Copy(benchmark::State& state) {
  std::vector<uint16_t> from(size_t(bench::Width()) * size_t(bench::Height()) * 4), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(from.size() * 2));
}
BENCHMARK(BM_Rows16Copy)->Name("rows16/copy");

}  // namespace
