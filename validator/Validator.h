// The validator: a battery of checks that a plug-in module of this effect behaves as the host
// expects, run through the minihost against the module at a path (the Linux module, or the .aex
// from a Windows program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace validator {

struct CheckResult {
  std::string name;    // e.g. "unknown-commands"
  bool passed = false;
  std::string detail;  // what the check saw: counts when it passed, the first faults otherwise
  double seconds = 0;
};

struct Options {
  std::string plugin;  // the module's path
  uint32_t seed = 1;   // makes the random checks replayable
  std::string only;    // an ECMAScript regex: run only the checks whose names it matches
};

// The names of every check, in the order they run.
std::vector<std::string> CheckNames();

// Loads the module and runs the checks, calling `report` as each one ends. A module that cannot
// be loaded gives one failed check, "load". Throws std::regex_error for a malformed `only`.
std::vector<CheckResult> Validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& report);

}  // namespace validator
