// SPDX-License-Identifier: GPL-2.0-or-later
// Children started by posix_spawnp with a clear signal mask.
#include "SpawnChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "../../support/ToolError.h"

extern char** environ;

namespace qz::cli {

pid_t SpawnChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 const std::string& what, bool own_group) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child performs these in the order added, after opening its input, so a source numbered 1
  // given for `errors` would be the output already redirected, not the caller's.
  for (const auto& [from, to] : {std::pair{streams.output, STDOUT_FILENO},
                                 {streams.errors, STDERR_FILENO},
                                 {streams.passed, kPassedDescriptor}})
    if (from >= 0) posix_spawn_file_actions_adddup2(&actions, from, to);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A signal mask survives exec, so without this the child would inherit the calling thread's
  // blocked signals.
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 means a new group numbered as the child's own process id; it has no effect unless the
  // flag below is set.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int flags = POSIX_SPAWN_SETSIGMASK | (own_group ? POSIX_SPAWN_SETPGROUP : 0);
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
  std::vector<char*> args;
  // The pointers borrow the strings of `argv`, which outlive the spawn call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error =
      posix_spawnp(&pid, argv.at(0).c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number, and both objects are destroyed before the throw.
  if (error != 0) throw ToolError("cannot start " + what + ": " + std::strerror(error));
  return pid;
}

}  // namespace qz::cli
