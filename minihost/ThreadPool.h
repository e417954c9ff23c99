// ThreadPool: the host's persistent worker threads, shared by every frame being rendered. The
// caller of ParallelFor works too, so frames rendered at once never wait on each other's bands.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace minihost {

class ThreadPool {
 public:
  // A pool of `threads` workers including the caller: 1 runs everything on the calling thread;
  // 0 uses every CPU the process may use (UsableCpus).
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
  // Claims the next index of the front job under the pool's lock; false when none is left.
  bool ClaimQueued(Job*& job, int& index);
  static void Finish(Job& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Splits rows [top, bottom) into contiguous bands, a few for each thread of the pool, and calls
// band(first, last) for each, spread over the pool.
void ParallelRows(ThreadPool& pool, int top, int bottom, const std::function<void(int, int)>& band);

}  // namespace minihost
