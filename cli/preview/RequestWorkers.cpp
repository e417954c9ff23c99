// SPDX-License-Identifier: GPL-2.0-or-later
// The worker threads that answer the preview's tokened requests apart from the connection thread.
#include "RequestWorkers.h"

#include <exception>

#include "../../support/ToolError.h"

namespace qz::cli {

RequestWorkers::RequestWorkers(int count) {
  threads_.reserve(count);
  for (int i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::exception& e) {  // no thread, or no memory for its state
      if (!threads_.empty()) break;  // fewer threads answer the same requests, only more slowly
      throw ToolError("cannot start any of the preview's " + std::to_string(count) +
                      " threads: " + e.what());
    }
  }
}

RequestWorkers::~RequestWorkers() { Stop(); }

void RequestWorkers::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    // A job posted after Stop is dropped without a word to the caller.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RequestWorkers::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void RequestWorkers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so other workers can take jobs meanwhile; an exception leaving
    // the job would terminate the process.
    job();
  }
}

}  // namespace qz::cli
