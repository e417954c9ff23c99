// SPDX-License-Identifier: GPL-2.0-or-later
// The CPUs a Linux process may use: its affinity mask, its cgroups' CPU quotas (v2 and v1, the
// process's own cgroup and each one above it) and a Slurm task's allotment.
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "UsableCpus.h"

namespace qz::support {

namespace {

std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

// The fewest CPUs that `limit_in(folder)` gives for `folder` under the mount `root` and every
// folder above it up to the root; 0 when none sets a limit.
template <typename Limit>
int FewestUpTo(const std::string& root, std::string path, Limit limit_in) {
  int fewest = 0;
  for (;;) {
    const int cpus = limit_in(root + path);
    if (cpus > 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
    if (path.empty() || path == "/") return fewest;
    path.erase(path.find_last_of('/'));
  }
}

// The quota of the cgroups named in /proc/self/cgroup ("ID:CONTROLLERS:PATH" lines).
int CgroupCpus() {
  std::istringstream lines(TextOf("/proc/self/cgroup"));
  int fewest = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    int cpus = 0;
    if (controllers.empty()) {
      const std::string root = std::ifstream("/sys/fs/cgroup/cgroup.controllers")
                                   ? "/sys/fs/cgroup"
                                   : "/sys/fs/cgroup/unified";
      cpus = FewestUpTo(root, path, [](const std::string& folder) {
        return CpusOfCgroupMax(TextOf(folder + "/cpu.max"));
      });
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        if (!std::ifstream(std::string(root) + "/cpu.cfs_period_us")) continue;
        cpus = FewestUpTo(root, path, [](const std::string& folder) {
          long long quota = 0, period = 0;
          std::ifstream(folder + "/cpu.cfs_quota_us") >> quota;
          std::ifstream(folder + "/cpu.cfs_period_us") >> period;
          return CpusOfCfsQuota(quota, period);
        });
        break;
      }
    }
    if (cpus > 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
  }
  return fewest;
}

}  // namespace

int UsableCpus() {
  static const int cpus = FewestCpus(
      {AffinityCpus(), CgroupCpus(),
       std::getenv("SLURM_JOB_ID") ? CpusOfSlurmValue(std::getenv("SLURM_CPUS_PER_TASK")) : 0});
  return cpus;
}

}  // namespace qz::support
