// The host's row bands: every row of an area exactly once, and nothing for an empty area even
// when its bounds lie 2^32 apart (as clipping an extent from far outside can leave them).
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <vector>

#include "../minihost/ThreadPool.h"

namespace {

TEST(ParallelRowsTest, CoversEveryRowOnceAndNothingOfAnEmptyArea) {
  minihost::ThreadPool pool(3);
  std::mutex mutex;
  std::vector<int> seen(10, 0);
  minihost::ParallelRows(pool, 2, 9, [&](int top, int bottom) {
    const std::lock_guard lock(mutex);
    for (int y = top; y < bottom; ++y) ++seen[y];
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1, 0}));
  int bands = 0;
  minihost::ParallelRows(pool, INT_MAX - 1, INT_MIN, [&](int, int) { ++bands; });
  minihost::ParallelRows(pool, 5, 5, [&](int, int) { ++bands; });
  EXPECT_EQ(bands, 0);
}

}  // namespace
