// SPDX-License-Identifier: GPL-2.0-or-later
// File names as messages show them: a name holding control characters (or bytes that are not
// UTF-8) quoted as a shell's $'...' writes it, so that no escape sequence in a name reaches the
// terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace qz {

// `name` unchanged when every character of it prints (valid UTF-8 with no C0 or C1 control
// character and no DEL); else the whole name as $'...', with \n, \t, \e and friends for the
// common controls, \xHH for any other such byte, and ' and \ escaped, so that the quoted form
// pasted into bash, zsh or ksh names the same file.
std::string QuotedName(std::string_view name);

}  // namespace qz
