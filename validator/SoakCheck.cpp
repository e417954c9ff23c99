// SPDX-License-Identifier: GPL-2.0-or-later
// A soak: thousands of renders by both paths at every depth must not grow the process's
// memory or open handles once the first renders have warmed it up.
#include "Check.h"
#include "ProcessResources.h"
#include "RandomFrames.h"

namespace qz::validator {

namespace {

constexpr int kWarmUp = 200, kRenders = 3000;
constexpr size_t kAllowedGrowth = 1 << 20;  // allocator noise, far below a frame per render

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows by design; its
// leak checker at exit judges leaks instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

}  // namespace

void Soak(Check& check) {
  minihost::Host& host = check.NewHost({.threads = 2});
  std::vector<minihost::World> inputs;
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    inputs.emplace_back(format, 64, 32);
    FillRandom(inputs.back(), check.Random());
  }
  ProcessResources before;
  int failures = 0;
  for (int i = 0; i < kWarmUp + kRenders; ++i) {
    if (i == kWarmUp) before = CurrentResources();
    host.SetParam(2, A_long(i % 4 + 1));
    host.SetParam(4, i % 5 == 0 ? 0x4000 : 0);
    minihost::World& input = inputs[i % 3];
    minihost::World output(input.format(), 64, 32);
    const auto path = i % 2 ? minihost::RenderPath::kSmart : minihost::RenderPath::kClassic;
    if (host.RenderFrame(path, minihost::FrameTime::OfFrame(i), input, output) != PF_Err_NONE)
      ++failures;
  }
  const ProcessResources after = CurrentResources();
  check.Expect(failures == 0, std::to_string(failures) + " renders failed");
  check.ExpectNoViolations(host, "soak");
  check.Expect(!kJudgeMemory || after.resident_bytes <= before.resident_bytes + kAllowedGrowth,
               "resident memory grew from " + std::to_string(before.resident_bytes) + " to " +
                   std::to_string(after.resident_bytes) + " bytes");
  check.Expect(after.handles <= before.handles, "open handles grew from " +
                                                    std::to_string(before.handles) + " to " +
                                                    std::to_string(after.handles));
  check.Count("renders", kRenders);
  check.Count("resident KB before", long(before.resident_bytes / 1024));
  check.Count("after", long(after.resident_bytes / 1024));
  check.Count("handles", long(after.handles));
}

}  // namespace qz::validator
