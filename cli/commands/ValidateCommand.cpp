// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold validate: the validator's checks run against a module, reported as lines or JSON.
#include "ValidateCommand.h"

#include <cstdio>
#include <iomanip>
#include <regex>

#include "../../support/ToolError.h"
#include "../run/ExitCode.h"

namespace qz::cli {

namespace {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating null take 7 of the 8 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

}  // namespace

int ListChecks(std::ostream& out) {
  for (const qz::validator::CheckInfo& check : qz::validator::Checks())
    out << std::left << std::setw(22) << check.name << check.description << '\n';
  return Status(ExitCode::kSuccess);
}

int RunValidate(const qz::validator::Options& options, bool json, std::ostream& out) {
  std::vector<qz::validator::CheckResult> results;
  try {
    // The callback prints each result as its check ends, flushed by std::endl so that progress
    // shows during a long run. With `json` it prints nothing, since the document is built from
    // `results` afterwards.
    results = qz::validator::Validate(options, [&](const qz::validator::CheckResult& r) {
      if (json) return;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2f s", r.seconds);
      // `skipped` is tested first, so a skipped check reads SKIP whatever its `passed` says.
      out << (r.skipped ? "SKIP " : r.passed ? "PASS " : "FAIL ") << r.name << " (" << seconds
          << "): " << r.detail << std::endl;
    });
  } catch (const std::regex_error& e) {
    throw UsageError("--only: '" + options.only + "' is not a regular expression: " + e.what());
  }
  size_t failed = 0, skipped = 0;
  for (const auto& r : results) {
    // Only `passed` decides a failure: a skipped check has to carry passed = true to stay out of
    // this count.
    failed += !r.passed;
    skipped += r.skipped;
  }
  if (json) {
    out << "{\"plugin\": " << JsonString(options.plugin) << ", \"seed\": " << options.seed
        << ", \"checks\": [";
    for (size_t i = 0; i < results.size(); ++i)
      out << (i ? ", " : "") << "{\"name\": " << JsonString(results[i].name)
          << ", \"passed\": " << (results[i].passed ? "true" : "false")
          << ", \"skipped\": " << (results[i].skipped ? "true" : "false")
          << ", \"seconds\": " << results[i].seconds
          << ", \"detail\": " << JsonString(results[i].detail) << "}";
    out << "], \"failed\": " << failed << ", \"skipped\": " << skipped << "}\n";
  } else {
    out << results.size() << " checks, " << failed << " failed";
    if (skipped) out << ", " << skipped << " skipped";
    out << " (seed " << options.seed << ")\n";
  }
  // An empty battery is a failure even though `failed` is 0, so a run that checked nothing can't
  // be taken for a success.
  return Status(failed == 0 && !results.empty() ? ExitCode::kSuccess : ExitCode::kFailure);
}

}  // namespace qz::cli
