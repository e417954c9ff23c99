// SPDX-License-Identifier: GPL-2.0-or-later
// The Render button's render: started, followed through its output and exit, its files counted.
#include "RenderJob.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "../../support/ToolError.h"
#include "../run/SpawnChild.h"

namespace qz::cli {

RenderJob::~RenderJob() {
  {
    const std::lock_guard lock(mutex_);
    if (status_.running) kill(pid_, SIGINT);
  }
  if (follower_.joinable()) follower_.join();
}

bool RenderJob::Start(const std::vector<std::string>& arguments, std::vector<std::string> outputs,
                      std::string output) {
  const std::lock_guard lock(mutex_);
  if (status_.running) return false;
  if (follower_.joinable()) follower_.join();  // ended: its thread only returns
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    throw ToolError(std::string("cannot start the render: ") + std::strerror(errno));
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The file system's clock lags this one by up to a tick of the kernel's coarse clock: a file
  // written just after the start must count.
  started_ = std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(20);
  pid_t pid;
  try {
    pid = SpawnChild(argv, {pipe_ends[1], pipe_ends[1]}, "the render");
  } catch (...) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw;
  }
  close(pipe_ends[1]);
  pid_ = pid;
  status_ = {.running = true, .total = outputs.size(), .output = std::move(output)};
  outputs_ = std::move(outputs);
  follower_ = std::thread(&RenderJob::Follow, this, pipe_ends[0], pid);
  return true;
}

void RenderJob::Follow(int read_end, pid_t pid) {
  char buffer[4096];
  for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      const std::lock_guard lock(mutex_);
      status_.messages.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(read_end);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::lock_guard lock(mutex_);
  status_.running = false;
  status_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RenderJob::Status RenderJob::Current() const {
  const std::lock_guard lock(mutex_);
  Status status = status_;
  for (const std::string& file : outputs_) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    if (!error && written >= started_ && std::filesystem::is_regular_file(file, error))
      ++status.done;
  }
  return status;
}

}  // namespace qz::cli
