// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program of the build as a child process, capturing its output and exit status, for
// tests of command-line tools.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// The sanitizers reserve terabytes of address space for their shadow memory and multiply what a
// process holds and how long it takes, so under them a tool's memory bounds are left unchecked
// and its largest frames are not rendered.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct ToolResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
  long max_rss_kb = 0;  // the child's peak resident memory
};

class ToolProcess {
 public:
  // Starts `program` with `args`, stdin closed.
  ToolProcess(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::perror("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(STDIN_FILENO);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void Signal(int signal) { kill(pid_, signal); }

  // Reads the output to its end and waits for the process.
  ToolResult Wait() {
    ToolResult result;
    pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* texts[] = {&result.out, &result.err};
    for (int open = 2; open > 0;) {
      poll(fds, 2, -1);
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          texts[i]->append(buffer, size_t(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    result.max_rss_kb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  pid_t pid_;
  int out_, err_;
};

inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
  return ToolProcess(program, args).Wait();
}
