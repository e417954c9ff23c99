// SPDX-License-Identifier: GPL-2.0-or-later
// Recording or aborting on a violation.
#include "Violations.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qz::minihost {

// Either stops the process at the first violation or collects them under a mutex until Take hands
// them over. An abort comes before the lock, so it leaves nothing in the log.
void ViolationLog::Report(PF_Cmd command, std::string what) {
  Violation violation{command, std::move(what)};
  if (policy_ == ViolationPolicy::kAbort) {
    std::fprintf(stderr, "minihost: %s\n", violation.ToString().c_str());
    std::abort();
  }
  std::lock_guard lock(mutex_);
  violations_.push_back(std::move(violation));
}

std::vector<Violation> ViolationLog::Take() {
  std::lock_guard lock(mutex_);
  // Swaps in an empty vector under the same lock, so no report falls between reading and clearing.
  return std::exchange(violations_, {});
}

bool ViolationLog::Empty() const {
  std::lock_guard lock(mutex_);
  return violations_.empty();
}

}  // namespace qz::minihost
