// SPDX-License-Identifier: GPL-2.0-or-later
// Starting another program as a shell would, with no shell between: every argument reaches it
// exactly as given, and every signal is unblocked, although the preview blocks its stop signals
// in all its threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qz::cli {

// The descriptor a child is handed its `passed` one as, so that argv can name the file open there
// as /dev/fd/3.
inline constexpr int kPassedDescriptor = 3;

// Where a child's standard streams go: each descriptor, when not -1, is the child's; -1 leaves it
// this process's own.
struct ChildStreams {
  int output = -1;
  int errors = -1;
  int passed = -1;  // open in the child as kPassedDescriptor
};

// Starts `argv` (its first word looked up in PATH when it holds no slash) with standard input
// from /dev/null and the other streams as `streams` says, every signal unblocked, so that a render
// stops on Ctrl-C as it does when run from a shell; in a process group of its own when
// `own_group`, so that Ctrl-C at the terminal does not reach it. Returns its process id, for the
// caller to wait for. Throws ToolError "cannot start `what`: ...".
pid_t SpawnChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 const std::string& what, bool own_group = false);

}  // namespace qz::cli
