// SPDX-License-Identifier: GPL-2.0-or-later
// The CPUs a Windows process may use: the processors of its affinity mask.
#include <windows.h>

#include <bitset>
#include <thread>

#include "UsableCpus.h"

namespace qz::support {

int UsableCpus() {
  static const int cpus = [] {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
      return FewestCpus({static_cast<int>(std::thread::hardware_concurrency())});
    return FewestCpus({static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count())});
  }();
  return cpus;
}

}  // namespace qz::support
