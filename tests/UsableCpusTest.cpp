// SPDX-License-Identifier: GPL-2.0-or-later
// UsableCpus: the texts of cgroup quotas and Slurm's allotment read as CPU counts, the fewest
// limit winning, and the answer for this process within its affinity mask.
#include <gtest/gtest.h>

#include <thread>

#include "../support/UsableCpus.h"
#include "CaseName.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// Tries each reader of a CPU limit on literal inputs, then the step that combines limits, then the
// answer for the running process. The readers return 0 where the input sets no limit, and
// FewestCpus passes over zeros, so the two sides of that convention have to change together.
struct CgroupMaxCase {
  const char* name;
  const char* text;
  int cpus;
};

// The count is quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, 50000 /
// 100000 gives 1. A zero period counts as no limit.
constexpr CgroupMaxCase kCgroupMaxCases[] = {
    {"NoLimit", "max 100000\n", 0},
    {"Whole", "200000 100000\n", 2},
    {"FractionRoundsUp", "150000 100000\n", 2},
    {"BelowOne", "50000 100000", 1},
    {"OtherPeriod", "400000 50000\n", 8},
    {"Empty", "", 0},
    {"Garbage", "lots of cpus\n", 0},
    {"ZeroPeriod", "100000 0\n", 0},
};

class CgroupMax : public ::testing::TestWithParam<CgroupMaxCase> {};

TEST_P(CgroupMax, GivesWholeCpusRoundedUp) {
  EXPECT_EQ(qz::support::CpusOfCgroupMax(GetParam().text), GetParam().cpus);
}

INSTANTIATE_TEST_SUITE_P(Texts, CgroupMax, ::testing::ValuesIn(kCgroupMaxCases), CaseName());

TEST(UsableCpus, ReadsV1QuotasAndSlurmCounts) {
  EXPECT_EQ(qz::support::CpusOfCfsQuota(-1, 100000), 0);  // no quota
  EXPECT_EQ(qz::support::CpusOfCfsQuota(250000, 100000), 3);
  EXPECT_EQ(qz::support::CpusOfCfsQuota(100000, 100000), 1);
  EXPECT_EQ(qz::support::CpusOfSlurmValue(nullptr), 0);
  EXPECT_EQ(qz::support::CpusOfSlurmValue("4"), 4);
  EXPECT_EQ(qz::support::CpusOfSlurmValue("0"), 0);
  EXPECT_EQ(qz::support::CpusOfSlurmValue("-2"), 0);
  // A number with other text after it gives 0, not the 4 it begins with.
  EXPECT_EQ(qz::support::CpusOfSlurmValue("4(x2)"), 0);
}

TEST(UsableCpus, TheFewestLimitWinsAndNoneMeansOne) {
  EXPECT_EQ(qz::support::FewestCpus({15, 0, 0}), 15);
  EXPECT_EQ(qz::support::FewestCpus({15, 3, 4}), 3);
  EXPECT_EQ(qz::support::FewestCpus({15, 0, 2}), 2);
  EXPECT_EQ(qz::support::FewestCpus({0, 0}), 1);
}

TEST(UsableCpus, StaysWithinTheAffinityMask) {
  const int cpus = qz::support::UsableCpus();
  EXPECT_GE(cpus, 1);
  // hardware_concurrency may return 0 when the count is unknown; raising it to 1 keeps this bound
  // from contradicting the one above.
  EXPECT_LE(cpus, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_LE(cpus, CPU_COUNT(&set));
#endif
}

}  // namespace
