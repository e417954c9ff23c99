// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's coalescing of renders: while one render runs, of the requests that arrive only
// the newest waits; the others are answered at once as superseded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../cli/preview/RenderCoalescer.h"

using qz::cli::RenderCoalescer;

namespace {

TEST(RenderCoalescerTest, KeepsOnlyTheNewestWaiting) {
  RenderCoalescer coalescer;
  std::atomic<int> runs{0}, arrived{0}, superseded{0};
  std::atomic<bool> release{false};
  std::thread first([&] {
    coalescer.Run([&] {
      ++runs;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    });
  });
  while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::thread> later;
  for (int i = 0; i < 8; ++i)
    later.emplace_back([&] {
      ++arrived;
      if (!coalescer.Run([&] { return ++runs; })) ++superseded;
    });
  while (arrived < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Superseded requests are answered at once, while the first render still runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (superseded < 7 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(superseded, 7);
  EXPECT_EQ(runs, 1);
  release = true;
  first.join();
  for (std::thread& t : later) t.join();
  EXPECT_EQ(runs, 2);
}

}  // namespace
