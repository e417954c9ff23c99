// qz-threshold info: what a plug-in module tells its host, as the host receives it.
#pragma once

#include <ostream>
#include <string>

namespace qz::cli {

// Prints the registration, the PiPL properties, global setup's answer, the parameter definitions
// and the about text of the module at `plugin`. Throws ToolError naming the module at fault.
void PrintInfo(const std::string& plugin, std::ostream& out);

}  // namespace qz::cli
