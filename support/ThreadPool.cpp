// SPDX-License-Identifier: GPL-2.0-or-later
// A job queue in which every index of a job is claimed under the pool's lock, so that a job is
// never touched after its caller has seen it complete.
#include "ThreadPool.h"

#include <algorithm>

#include "UsableCpus.h"

namespace qz::support {

struct ThreadPool::Job {
  const std::function<void(int)>* task;
  int count;
  int next = 0;     // guarded by the pool's mutex
  int pending;      // indices claimed or unclaimed but not yet finished; guarded by done_mutex
  std::mutex done_mutex;
  std::condition_variable done;
};

ThreadPool::ThreadPool(int threads) {
  if (threads <= 0) threads = UsableCpus();
  const int started = StartThreads(workers_, threads - 1, [this](int) { Work(); });
  if (started < threads - 1 && started > 1) {
    // The system's limit is reached: half of them are kept, so that what the others took (their
    // stacks' memory, their place among the processes) is left for the work and other pools.
    StopWorkers();
    stopping_ = false;
    StartThreads(workers_, started / 2, [this](int) { Work(); });
  }
}

ThreadPool::~ThreadPool() { StopWorkers(); }

void ThreadPool::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

bool ThreadPool::ClaimQueued(Job*& job, int& index) {
  while (!queue_.empty()) {
    job = queue_.front();
    if (job->next < job->count) {
      index = job->next++;
      if (job->next == job->count) queue_.pop_front();
      return true;
    }
    queue_.pop_front();
  }
  return false;
}

void ThreadPool::Finish(Job& job) {
  std::lock_guard lock(job.done_mutex);
  if (--job.pending == 0) job.done.notify_all();
}

void ThreadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    int index = 0;
    wake_.wait(lock, [&] { return stopping_ || ClaimQueued(job, index); });
    if (job == nullptr) return;
    lock.unlock();
    (*job->task)(index);
    Finish(*job);
    lock.lock();
  }
}

void ThreadPool::ParallelFor(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (workers_.empty() || count == 1) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  Job job{&task, count};
  job.pending = count;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&job);
  }
  wake_.notify_all();
  for (;;) {
    int index;
    {
      std::lock_guard lock(mutex_);
      if (job.next == job.count) break;
      index = job.next++;
      if (job.next == job.count) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
    }
    task(index);
    Finish(job);
  }
  std::unique_lock lock(job.done_mutex);
  job.done.wait(lock, [&] { return job.pending == 0; });
}

void ParallelRows(ThreadPool& pool, int top, int bottom, const std::function<void(int, int)>& band) {
  // In 64 bits: an empty area clipped from far outside may have its bounds 2^32 apart.
  const long long rows = static_cast<long long>(bottom) - top;
  if (rows <= 0) return;
  // A few bands per thread, so that a thread slowed by others on its core is made up for by the
  // rest; none shorter than a few rows, so that claiming a band stays cheap beside its work.
  constexpr long long kBandsPerThread = 4, kMinRows = 8;
  const int bands = static_cast<int>(
      std::max(1LL, std::min((rows + kMinRows - 1) / kMinRows, pool.size() * kBandsPerThread)));
  pool.ParallelFor(bands, [&](int i) {
    band(top + static_cast<int>(rows * i / bands), top + static_cast<int>(rows * (i + 1) / bands));
  });
}

}  // namespace qz::support
