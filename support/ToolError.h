// SPDX-License-Identifier: GPL-2.0-or-later
// The errors qz-threshold reports to its user, each with a message naming the file, flag or frame
// at fault: a usage error exits with 2, any other failure with 1.
#pragma once

#include <stdexcept>

namespace qz {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qz
