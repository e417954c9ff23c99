// SPDX-License-Identifier: GPL-2.0-or-later
// ThreadPool: the host's persistent worker threads, shared by every frame being rendered. The
// caller of ParallelFor works too, so frames rendered at once never wait on each other's bands.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace qz::support {

class ThreadPool {
 public:
  // A pool of `threads` workers including the caller: 1 runs everything on the calling thread;
  // 0 uses every CPU the process may use (UsableCpus). Where the system starts no more threads
  // (its limit on processes, or on memory for their stacks), the pool keeps half of those it
  // could start, leaving the rest of what the system allows to the work: size() tells.
  explicit ThreadPool(int threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(i) for every i in [0, count), spread over the pool; returns when all are done.
  // Thread-safe: several callers may run jobs at once.
  void ParallelFor(int count, const std::function<void(int)>& task);

 private:
  struct Job;
  void Work();
  void StopWorkers();  // joins every worker; none is left
  // Claims the next index of the front job under the pool's lock; false when none is left.
  bool ClaimQueued(Job*& job, int& index);
  static void Finish(Job& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Starts up to `count` threads into `threads`, the i-th running start(i), and stops at the first
// that the system cannot start (its limit on processes or memory): returns how many started, so
// that the caller works with fewer instead of aborting.
template <typename Thread, typename Start>
int StartThreads(std::vector<Thread>& threads, int count, const Start& start) {
  if (count <= 0) return 0;
  try {
    threads.reserve(threads.size() + static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    try {
      threads.emplace_back(start, i);
    } catch (const std::system_error&) {
      return i;
    } catch (const std::bad_alloc&) {
      return i;
    }
  }
  return count;
}

// Splits rows [top, bottom) into contiguous bands, a few for each thread of the pool, and calls
// band(first, last) for each, spread over the pool.
void ParallelRows(ThreadPool& pool, int top, int bottom, const std::function<void(int, int)>& band);

}  // namespace qz::support
