// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's access token: 128 bits from the operating system's random source, printed in the
// page's address, without which the server answers nothing but 403.
#pragma once

#include <string>
#include <string_view>

namespace qz::cli {

// 32 lower-case hexadecimal digits. Throws ToolError when the system gives no random bytes.
std::string NewAccessToken();

// Whether `given` is `token`, compared in time that does not depend on where they differ.
bool TokenMatches(std::string_view given, std::string_view token);

}  // namespace qz::cli
