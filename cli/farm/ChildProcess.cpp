// SPDX-License-Identifier: GPL-2.0-or-later
// A child process run with its arguments as given, its output captured and its exit status read.
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../../support/ToolError.h"
#include "Descriptor.h"

namespace qz::cli {

ChildResult RunChild(const std::vector<std::string>& argv, int passed) {
  const std::string& program = argv.at(0);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    throw ToolError(program + ": cannot make a pipe: " + std::strerror(errno));
  Descriptor read_end{pipe_ends[0]}, write_end{pipe_ends[1]};

  const pid_t pid = SpawnChild(argv, {.output = write_end.fd, .passed = passed}, program);
  // The read below returns 0 only once no write end is open, so ours must close first or the loop
  // would never end.
  close(write_end.fd);
  // Keeps the destructor from closing the same number a second time.
  write_end.fd = -1;

  ChildResult result;
  char buffer[4096];
  // Drained before the wait, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(read_end.fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      result.out.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace qz::cli
