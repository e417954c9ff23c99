// SPDX-License-Identifier: GPL-2.0-or-later
// The host's row bands: every row of an area exactly once, and nothing for an empty area even
// when its bounds lie 2^32 apart (as clipping an extent from far outside can leave them). And a
// pool where the system starts no more threads: fewer of them, never an abort.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <mutex>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../support/ThreadPool.h"
#ifndef _WIN32
#include "ToolProcess.h"
#endif

namespace {

TEST(ParallelRowsTest, CoversEveryRowOnceAndNothingOfAnEmptyArea) {
  qz::support::ThreadPool pool(3);
  std::mutex mutex;
  std::vector<int> seen(10, 0);
  qz::support::ParallelRows(pool, 2, 9, [&](int top, int bottom) {
    const std::lock_guard lock(mutex);
    for (int y = top; y < bottom; ++y) ++seen[y];
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1, 0}));
  int bands = 0;
  qz::support::ParallelRows(pool, INT_MAX - 1, INT_MIN, [&](int, int) { ++bands; });
  qz::support::ParallelRows(pool, 5, 5, [&](int, int) { ++bands; });
  EXPECT_EQ(bands, 0);
}

#ifndef _WIN32
// In a child process under each limit that stops the system starting threads (processes, as
// an unprivileged user, since root is exempt; address space for their stacks), a pool of 300
// starts fewer and still runs every index of a job.
TEST(ThreadPoolTest, StartsFewerThreadsWhereTheSystemStartsNoMore) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers reserve address space and run threads of their own";
  for (const int resource : {RLIMIT_NPROC, RLIMIT_AS}) {
    SCOPED_TRACE(resource == RLIMIT_NPROC ? "RLIMIT_NPROC" : "RLIMIT_AS");
    const pid_t child = fork();
    if (child == 0) {
      rlimit limit{1, 1};
      if (resource == RLIMIT_AS) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        limit.rlim_cur = limit.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64 << 20);
      } else if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(3);
      }
      if (setrlimit(resource, &limit) != 0) _exit(4);
      qz::support::ThreadPool pool(300);
      if (pool.size() < 1 || pool.size() >= 300) _exit(5);
      std::atomic<int> sum{0};
      pool.ParallelFor(1000, [&](int i) { sum += i; });
      _exit(sum == 999 * 1000 / 2 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}
#endif

}  // namespace
