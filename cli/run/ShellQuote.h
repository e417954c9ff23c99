// SPDX-License-Identifier: GPL-2.0-or-later
// Words quoted for a POSIX shell, so that a command line shown to the user runs exactly as shown
// whatever the file names hold.
#pragma once

#include <string>
#include <string_view>

namespace qz::cli {

// `word` as the shell reads it back: unchanged when it holds only characters that no shell
// treats specially, else in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view word);

}  // namespace qz::cli
