// SPDX-License-Identifier: GPL-2.0-or-later
// Multi-frame rendering: many frames at once on many threads, through one host and its shared
// pool, must be bit-identical to the same frames rendered one at a time on one thread.
#include <algorithm>
#include <atomic>
#include <thread>

#include "../support/ThreadPool.h"
#include "../support/UsableCpus.h"
#include "Check.h"
#include "RandomFrames.h"

namespace qz::validator {

namespace {

using minihost::FrameTime;
using minihost::RenderPath;
using minihost::World;

// Renders a set of frames one after another on a single-threaded host and keeps the results, then
// has several threads render the same frames through one shared host and compares. The inputs and
// expected frames are complete before a renderer starts, and the renderers find them by frame
// number. Both hosts need the same keyframes, or the frames could not match.
constexpr int kFrames = 24;
constexpr int kRendersPerCount = 334;  // a thousand renders over the three thread counts

// The parameters change over the frames, so a render that picked up another frame's values could
// show as a mismatch.
void SetKeyframes(minihost::Host& host) {
  host.SetParam(1, minihost::ParamValue::Keyframed({{0, 0x1000}, {kFrames - 1, 0x10000}}));
  host.SetParam(2, minihost::ParamValue::Keyframed({{0, 1}, {6, 2}, {12, 3}, {18, 4}}));
  host.SetParam(3, minihost::ParamValue::Keyframed({{0, 0}, {9, 1}}));
  host.SetParam(4, minihost::ParamValue::Keyframed({{0, 0}, {kFrames - 1, 0xC000}}));
}

// The format repeats every three frames and the path every two, so six frames in a row cover each
// format on both paths.
PF_PixelFormat FormatOfFrame(int frame) { return minihost::kPixelFormats[frame % 3]; }

}  // namespace

void MultiFrame(Check& check) {
  if (!check.Declares(PF_OutFlag2_SUPPORTS_THREADED_RENDERING, "multi-frame rendering")) return;
  std::vector<World> inputs, expected;
  minihost::Host& single = check.NewHost({.threads = 1});
  SetKeyframes(single);
  for (int f = 0; f < kFrames; ++f) {
    inputs.emplace_back(FormatOfFrame(f), 61, 33);
    FillRandom(inputs.back(), check.Random());
    expected.emplace_back(FormatOfFrame(f), 61, 33);
    check.Expect(single.RenderFrame(f % 2 ? RenderPath::kSmart : RenderPath::kClassic,
                                    FrameTime::OfFrame(f), inputs[f], expected[f]) == PF_Err_NONE,
                 "frame " + std::to_string(f) + " failed on one thread");
  }
  check.ExpectNoViolations(single, "single-threaded frames");

  const int hardware = support::UsableCpus();
  // Few threads, one per usable CPU, and more than the CPUs can run at once: 2, 8 and 16 with
  // eight CPUs, or 2, 1 and 8 with one.
  const int counts[] = {2, hardware, std::max(8, 2 * hardware)};
  for (const int threads : counts) {
    minihost::Host& host = check.NewHost({.threads = threads});
    SetKeyframes(host);
    std::atomic<int> next{0};
    // The threads count into atomics because Check keeps its faults and counts in plain members;
    // Expect is called after the join.
    std::atomic<int> mismatches{0}, failures{0};
    std::vector<std::thread> renderers;
    // As many as the system starts, which its limits on processes or memory may make fewer.
    const int started = support::StartThreads(renderers, threads, [&](int) {
      // Each thread takes the next number until 334 are handed out, so no render is done twice.
      // Number 333 is frame 21, and neighbouring frames tend to run at the same time.
      for (int i; (i = next++) < kRendersPerCount;) {
        const int f = i % kFrames;
        World out(FormatOfFrame(f), 61, 33);
        const RenderPath path = f % 2 ? RenderPath::kSmart : RenderPath::kClassic;
        if (host.RenderFrame(path, FrameTime::OfFrame(f), inputs[f], out) != PF_Err_NONE)
          ++failures;
        else if (out.Pixels() != expected[f].Pixels())
          ++mismatches;
      }
    });
    for (std::thread& thread : renderers) thread.join();
    const std::string where = std::to_string(started) + " threads" +
                              (started < threads ? " (of " + std::to_string(threads) + ")" : "");
    check.Expect(failures == 0, where + ": " + std::to_string(failures) + " renders failed");
    check.Expect(mismatches == 0,
                 where + ": " + std::to_string(mismatches) + " frames differ from one thread's");
    check.ExpectNoViolations(host, where);
    check.Count("renders", kRendersPerCount);
  }
  check.Count("threads at most", counts[2]);
}

}  // namespace qz::validator
