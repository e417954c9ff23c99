// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold validate: the validator's battery against a module, as lines or as JSON.
#pragma once

#include <ostream>

#include "../../validator/Validator.h"

namespace qz::cli {

// Prints each check's name and what it does, one a line, in the order they run; returns 0.
int ListChecks(std::ostream& out);
// Runs the battery, printing each check as it ends ("PASS name: what it saw", "SKIP name: why"),
// or one JSON document at the end. A skipped check does not fail the battery. Returns the exit
// status: 0 when no check failed, 1 otherwise.
int RunValidate(const qz::validator::Options& options, bool json, std::ostream& out);

}  // namespace qz::cli
