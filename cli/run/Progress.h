// SPDX-License-Identifier: GPL-2.0-or-later
// The progress of a sequence on stderr: on a terminal, a bar redrawn in place with the frames
// done, the rate and the time left; otherwise one summary line at the end.
#pragma once

#include <chrono>
#include <mutex>

namespace qz::cli {

class Progress {
 public:
  Progress(int total, bool terminal);
  // Counts one frame written. Thread-safe.
  void FrameDone();
  // Ends the bar, or prints the summary line.
  void Finish();

 private:
  void Draw(std::chrono::steady_clock::time_point now);

  const int total_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  std::mutex mutex_;
  int done_ = 0;
};

}  // namespace qz::cli
