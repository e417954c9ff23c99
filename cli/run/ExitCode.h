// The exit statuses of qz-threshold, written down once: every command returns one of these, and
// main maps each error to one.
#pragma once

namespace qz::cli {

enum class ExitCode : int {
  kSuccess = 0,
  kFailure = 1,       // the run failed: a file, frame, module or task at fault
  kUsage = 2,         // the command line was wrong: a flag, a value, or a file in two roles
  kInterrupted = 130  // frames were left unrendered after an interrupt (128 + SIGINT, as shells)
};

// The status a process exits with.
constexpr int Status(ExitCode code) { return static_cast<int>(code); }

}  // namespace qz::cli
