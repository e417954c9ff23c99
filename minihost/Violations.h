// SPDX-License-Identifier: GPL-2.0-or-later
// Violations: what the minihost saw a plug-in do wrong, each with the command that caused it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "CommandName.h"

namespace qz::minihost {

struct Violation {
  PF_Cmd command;
  std::string what;  // e.g. "left PF World Suite v2 acquired 2 times, released 1"
  std::string ToString() const { return std::string(CommandName(command)) + ": " + what; }
};

enum class ViolationPolicy {
  kRecord,  // keep for the caller to read
  kAbort,   // print and abort at once, for a debugger
};

// Thread-safe: frames rendered at once report into one log.
class ViolationLog {
 public:
  explicit ViolationLog(ViolationPolicy policy = ViolationPolicy::kRecord) : policy_(policy) {}
  void Report(PF_Cmd command, std::string what);
  std::vector<Violation> Take();  // and clear
  bool Empty() const;

 private:
  ViolationPolicy policy_;
  mutable std::mutex mutex_;
  std::vector<Violation> violations_;
};

}  // namespace qz::minihost
