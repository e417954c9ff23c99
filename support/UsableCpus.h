// SPDX-License-Identifier: GPL-2.0-or-later
// How many CPUs this process may keep busy: the one answer every default thread count starts
// from. The platform difference stays in UsableCpus_<platform>.cpp.
#pragma once

#include <initializer_list>
#include <string_view>

namespace qz::support {

// The CPUs the process may use, at least 1: on Linux the fewest of its affinity mask
// (sched_getaffinity), the CPU quota of its cgroup and of every cgroup above it (v2 `cpu.max`,
// v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`, rounded up) and, in a Slurm task,
// SLURM_CPUS_PER_TASK; elsewhere the processors the process may run on. Worked out once and
// kept: thread-safe.
int UsableCpus();

// The parts of the answer, for tests. Each gives 0 where it sets no limit.
// A cgroup v2 `cpu.max` ("QUOTA PERIOD", or "max PERIOD"): the quota in whole CPUs, rounded up.
int CpusOfCgroupMax(std::string_view cpu_max);
// A cgroup v1 quota and period in microseconds (quota -1: none), in whole CPUs rounded up.
int CpusOfCfsQuota(long long quota, long long period);
// SLURM_CPUS_PER_TASK's value: a positive count, or 0 for anything else.
int CpusOfSlurmValue(const char* value);
// The fewest of the limits above 0, and never below 1.
int FewestCpus(std::initializer_list<int> limits);

}  // namespace qz::support
