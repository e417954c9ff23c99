#include "RenderJob.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "../ToolError.h"

extern char** environ;

namespace {

// Spawns `argv` with standard input from /dev/null and standard output and error into
// `write_end`, every signal unblocked: the preview blocks its stop signals in all its threads, and
// the render must stop on Ctrl-C as it does when run from a shell.
pid_t Spawn(const std::vector<std::string>& argv, int write_end) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw ToolError("cannot start the render: " + std::string(std::strerror(error)));
  return pid;
}

}  // namespace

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
    pid = Spawn(argv, pipe_ends[1]);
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
