// SPDX-License-Identifier: GPL-2.0-or-later
// The page's "Render" button: the render of the command the page shows, run by the tool itself in
// a child process while the preview goes on serving, one at a time, with its progress counted as
// output files appear.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qz::cli {

class RenderJob {
 public:
  struct Status {
    bool running = false;
    size_t done = 0;                 // output files written since the render started
    size_t total = 0;                // files it writes
    std::string output;              // the output file or pattern, as the command names it
    std::optional<int> exit_status;  // once it has ended: 0, or the render's own status
    std::string messages;            // what it printed, standard output and error together
  };

  // Runs `program` as the tool: this program itself unless a test names the tool.
  explicit RenderJob(std::string program = "/proc/self/exe") : program_(std::move(program)) {}
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;
  // Interrupts a render still running, as Ctrl-C would, and waits for it.
  ~RenderJob();

  // Starts the tool with `arguments` (from "render" on), writing `outputs` (every
  // file, first frame first), named `output` to the user. False when a render is running already.
  // Throws ToolError when the program cannot start. Safe from any thread.
  bool Start(const std::vector<std::string>& arguments, std::vector<std::string> outputs,
             std::string output);
  // The latest render's state; all zeros before the first. Safe from any thread.
  Status Current() const;

 private:
  // Reads what the child prints until it ends, then waits for it.
  void Follow(int read_end, pid_t pid);

  const std::string program_;
  mutable std::mutex mutex_;
  Status status_;
  std::vector<std::string> outputs_;
  std::filesystem::file_time_type started_;
  pid_t pid_ = 0;
  std::thread follower_;
};

}  // namespace qz::cli
