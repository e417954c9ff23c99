// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold's command line: the QZ Threshold effect outside the host application. `render`
// runs it on images and image sequences exactly as the host would (where the build has image
// files); `info` shows what the module tells its host; `validate` checks the module.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qz::cli {

// Parses `args` (the program's name first), runs the command they name and returns its exit
// status (see ExitCode.h). Every error is caught here: its message goes to `err` after
// "qz-threshold: ", and a usage error, a flag's or one between flags, exits with kUsage before
// anything is read or written. Help goes to stdout, as the commands' results do.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& err);

}  // namespace qz::cli
