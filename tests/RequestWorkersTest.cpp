// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's request workers where the system refuses threads: fewer workers that answer, or
// an error naming the count when none start; never an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../cli/preview/RequestWorkers.h"
#include "../support/ToolError.h"
#include "ToolProcess.h"

using qz::cli::RequestWorkers;

namespace {

// Starts `count` workers under an address space that leaves room for `room` more bytes, and
// exits 0 when they are fewer than asked but answer, 3 when none start and the error names the
// count, 1 otherwise.
[[noreturn]] void StartWorkersWithRoomFor(int count, size_t room) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + room;
  const rlimit address_space{limit, limit};
  setrlimit(RLIMIT_AS, &address_space);
  try {
    RequestWorkers workers(count);
    std::atomic<bool> ran{false};
    workers.Post([&] { ran = true; });
    for (int wait = 0; wait < 10000 && !ran; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    _exit(workers.size() >= 1 && workers.size() < count && ran ? 0 : 1);
  } catch (const qz::ToolError& e) {
    _exit(std::string(e.what()).find(" " + std::to_string(count) + " threads") !=
                  std::string::npos
              ? 3
              : 1);
  }
}

// A system that refuses threads (here by a limit on address space, which every thread's stack
// takes from) means fewer workers, or a clear error when it allows none; never an abort.
TEST(RequestWorkersTest, StartFewerWhenTheSystemRefusesThreads) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than a limit leaves";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWorkersWithRoomFor(1000, 64 << 20), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartWorkersWithRoomFor(1000, 0), ::testing::ExitedWithCode(3), "");
}

}  // namespace
