// SPDX-License-Identifier: GPL-2.0-or-later
// Where a module keeps its PiPL on each platform, and the module's file name there. The platform
// difference stays in PiplResource_<platform>.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::minihost {

// The module's PiPL resource: on Windows resource "PIPL" 16000 in language 1033 of the library;
// on Linux, where modules carry no resources, the .pipl file beside the module. Throws
// ModuleError naming the file when there is none.
std::vector<uint8_t> ReadPiplResource(void* library, const std::string& module_path);
// The file beside the module that holds its PiPL on Linux; empty on Windows, where the module
// holds it.
std::string PiplFileOf(const std::string& module_path);
// The module's file name on this platform: "QZThreshold.so" or "QZThreshold.aex".
std::string ModuleFileName(const std::string& stem);

}  // namespace qz::minihost
