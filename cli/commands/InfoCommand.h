// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold info: what a plug-in module tells its host, as the host receives it.
#pragma once

#include <ostream>
#include <string>

namespace qz::cli {

// Prints the tool's version, the absolute path of the module at `plugin` (so that two installs
// side by side are told apart), its registration, the PiPL properties, global setup's answer
// (the version word also as major.minor.bug), the parameter definitions and the about text.
// Throws ToolError naming the module at fault.
void PrintInfo(const std::string& plugin, std::ostream& out);

}  // namespace qz::cli
