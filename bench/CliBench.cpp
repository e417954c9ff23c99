// SPDX-License-Identifier: GPL-2.0-or-later
// Frames per second of qz-threshold render on a sequence, with 1, 2, 4 and every core's worth
// of jobs, each job rendering on its own thread as the host's multi-frame rendering does.
#include <benchmark/benchmark.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "../cli/commands/RenderCommand.h"
#include "../minihost/Module.h"
#include "../support/UsableCpus.h"
#include "BenchFrames.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;

int Frames() { return std::getenv("QZ_BENCH_TINY") ? 2 : 16; }

// A sequence of 8-bit RGBA frames, half the benchmark frame's size, stored uncompressed so that
// the codec does not hide the rest.
// The folder of the sequence, removed at exit.
struct Folder {
  fs::path path;
  ~Folder() { fs::remove_all(path); }
};

const fs::path& Sequence() {
  static const Folder folder{[] {
    const fs::path dir = fs::temp_directory_path() / ("qz-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const qz::minihost::World& frame = bench::RandomFrame<bench::Depth8>();
    const int width = frame.width() / 2, height = frame.height() / 2;
    std::vector<uint8_t> rgba;
    for (A_long y = 0; y < height; ++y)
      for (A_long x = 0; x < width; ++x) {
        const PF_Pixel8& p = frame.At<PF_Pixel8>(x, y);
        rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
      }
    OIIO::ImageSpec header(width, height, 4, OIIO::TypeDesc::UINT8);
    header.attribute("compression", "none");
    for (int f = 1; f <= Frames(); ++f) {
      const std::string path = (dir / ("in." + std::to_string(1000 + f) + ".tif")).string();
      const auto out = OIIO::ImageOutput::create(path);
      if (!out || !out->open(path, header) || !out->write_image(OIIO::TypeDesc::UINT8, rgba.data()))
        std::abort();
    }
    return dir;
  }()};
  return folder.path;
}

void BM_RenderSequence(benchmark::State& state) {
  RenderRequest request;
  request.input = (Sequence() / "in.####.tif").string();
  request.output = (Sequence() / "out.####.tif").string();
  request.plugin = qz::minihost::Module::DefaultPath();
  request.frames = FrameRange{1001, 1000 + Frames()};
  request.threads = 1;
  request.jobs = static_cast<int>(state.range(0));
  for (auto _ : state)
    if (Render(request) != 0) state.SkipWithError("render failed");
  state.SetItemsProcessed(state.iterations() * Frames());
  state.counters["fps"] = benchmark::Counter(double(state.iterations() * Frames()),
                                             benchmark::Counter::kIsRate);
}

[[maybe_unused]] const bool kRegistered = [] {
  std::set<int> jobs = {1, 2, 4,
                        qz::support::UsableCpus()};
  auto* b = benchmark::RegisterBenchmark("cli/render-sequence", BM_RenderSequence);
  for (int j : jobs) b->Arg(j);
  b->ArgName("jobs")->UseRealTime()->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
