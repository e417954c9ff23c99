// SPDX-License-Identifier: GPL-2.0-or-later
// The manual page of qz-threshold, written from its commands' definitions.
#pragma once

#include <string>

#include "CommandDoc.h"

namespace qz::cli {

// The page qz-threshold.1 in man(7) macros: every command of `tool` with each of its flags, the
// modules the tool loads and where it finds them, and its exit statuses.
std::string ManPage(const CommandDoc& tool);

}  // namespace qz::cli
