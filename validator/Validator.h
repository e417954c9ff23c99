// SPDX-License-Identifier: GPL-2.0-or-later
// The validator: a battery of checks that a plug-in module of this effect behaves as the host
// expects, run through the minihost against the module at a path (the Linux module, or the .aex
// from a Windows program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qz::validator {

struct CheckResult {
  std::string name;    // e.g. "unknown-commands"
  bool passed = false;
  bool skipped = false;  // passed without checking: the module does not offer what it checks
  // What the check saw: counts when it passed, why when it was skipped, the first faults
  // otherwise.
  std::string detail;
  double seconds = 0;
};

struct CheckInfo {
  std::string name;
  std::string description;  // one line: what the check does to the module
};

struct Options {
  std::string plugin;  // the module's path
  uint32_t seed = 1;   // makes the random checks replayable
  std::string only;    // an ECMAScript regex: run only the checks whose names it matches
};

// Every check, in the order they run.
std::vector<CheckInfo> Checks();

// Loads the module and runs the checks, calling `report` as each one ends. A module that cannot
// be loaded gives one failed check, "load". Throws std::regex_error for a malformed `only`.
std::vector<CheckResult> Validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& report);

}  // namespace qz::validator
