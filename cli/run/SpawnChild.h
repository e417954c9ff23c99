// SPDX-License-Identifier: GPL-2.0-or-later
// Starting the programs the preview runs (the Render button's render, the browser) as a shell
// would: every signal unblocked, although the preview blocks its stop signals in all its threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qz::cli {

// Starts `argv` (its first word looked up in PATH when it holds no slash) with standard input
// from /dev/null and standard output and error into `output`, or this process's own when it is
// -1, every signal unblocked, so that a render stops on Ctrl-C as it does when run from a shell;
// in a process group of its own when `own_group`, so that Ctrl-C at the terminal does not reach
// it. Returns its process id, for the caller to wait for. Throws ToolError "cannot start `what`:
// ...".
pid_t SpawnChild(const std::vector<std::string>& argv, int output, const std::string& what,
                 bool own_group = false);

}  // namespace qz::cli
