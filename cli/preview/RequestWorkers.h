// SPDX-License-Identifier: GPL-2.0-or-later
// The threads that answer the preview's requests that carry the token, apart from the thread that
// reads and writes connections, so that a render never holds up another connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qz::cli {

class RequestWorkers {
 public:
  // Starts `count` threads, or as many as the system allows when it refuses one (a limit on
  // processes or address space). Throws ToolError naming the count when it allows none.
  explicit RequestWorkers(int count);
  // Stop().
  ~RequestWorkers();
  RequestWorkers(const RequestWorkers&) = delete;
  RequestWorkers& operator=(const RequestWorkers&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }

  // Runs `job` on the first thread free, in the order given. From any thread.
  void Post(std::function<void()> job);
  // Drops the jobs not yet started and waits for those running. From any thread but a worker.
  void Stop();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qz::cli
