// SPDX-License-Identifier: GPL-2.0-or-later
// Loading a library by path: the three platform calls, their error text, and where the running
// program lives. The platform difference stays in DynamicLibrary_<platform>.cpp.
#pragma once

#include <string>

namespace qz::support {

// The opened library, or null (then LastLoadError says why).
void* OpenLibrary(const std::string& path);
// The exported symbol `name`, or null.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// The platform's text for the last failed open or lookup.
std::string LastLoadError();
// The folder of the running executable, ending in a separator.
std::string ExecutableDirectory();
}  // namespace qz::support
