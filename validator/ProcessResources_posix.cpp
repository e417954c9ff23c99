// SPDX-License-Identifier: GPL-2.0-or-later
// Linux: resident pages from /proc/self/statm, descriptors from /proc/self/fd.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProcessResources.h"

namespace qz::validator {

ProcessResources CurrentResources() {
  ProcessResources r;
  size_t size = 0, resident = 0;
  // The first two numbers in statm are total and resident size, both in pages. If the read fails,
  // resident_bytes stays zero.
  if (std::ifstream statm("/proc/self/statm"); statm >> size >> resident)
    r.resident_bytes = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With an error_code the iterator does not throw; a failure ends the loop with the count so far.
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++r.handles;
  return r;
}

}  // namespace qz::validator
