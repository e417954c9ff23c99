// SPDX-License-Identifier: GPL-2.0-or-later
// The exit statuses of qz-threshold, written down once: every command returns one of these, and
// main maps each error to one.
#pragma once

namespace qz::cli {

enum class ExitCode : int {
  kSuccess = 0,
  kFailure = 1,
  kUsage = 2,
  kInterrupted = 130  // 128 + SIGINT, as shells report an interrupted program
};

// The status a process exits with.
constexpr int Status(ExitCode code) { return static_cast<int>(code); }

// Every status, in order, and what it tells the user (for the manual page).
inline constexpr ExitCode kExitCodes[] = {ExitCode::kSuccess, ExitCode::kFailure, ExitCode::kUsage,
                                          ExitCode::kInterrupted};
constexpr const char* MeaningOf(ExitCode code) {
  switch (code) {
    case ExitCode::kSuccess: return "success";
    case ExitCode::kFailure: return "the run failed: a file, frame, module or task at fault";
    case ExitCode::kUsage:
      return "the command line was wrong: a flag, a value, or a file in two roles; nothing was "
             "read or written";
    case ExitCode::kInterrupted: return "frames were left unrendered after an interrupt";
  }
  return "";
}

}  // namespace qz::cli
