// SPDX-License-Identifier: GPL-2.0-or-later
// Renders one request at a time and keeps at most one waiting behind it: a request that arrives
// while another waits takes its place, and the one it replaces is answered as superseded. So a
// dragged slider renders the value it was dropped at, not every value it passed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>

namespace qz::cli {

class RenderCoalescer {
 public:
  // Runs `job` once every earlier job has finished, unless a newer request arrives before it
  // starts; returns its result, or nothing when superseded. Safe from any thread; an exception
  // from `job` passes through.
  template <typename Job>
  std::optional<std::invoke_result_t<Job&>> Run(Job&& job) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = ++newest_;
    changed_.notify_all();  // the request waiting until now is superseded
    changed_.wait(lock, [&] { return !running_ || ticket != newest_; });
    if (ticket != newest_) return std::nullopt;
    running_ = true;
    lock.unlock();
    struct Finish {
      RenderCoalescer& self;
      ~Finish() {
        const std::lock_guard relock(self.mutex_);
        self.running_ = false;
        self.changed_.notify_all();
      }
    } finish{*this};
    return job();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t newest_ = 0;  // the ticket of the latest request
  bool running_ = false;
};

}  // namespace qz::cli
