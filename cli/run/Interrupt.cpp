// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt count, kept by a signal handler that does nothing else but say what happens next.
#include "Interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace qz::cli {

namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

std::string_view said[2];  // what the first and second interrupt print; set before catching

// C linkage, as sigaction expects of a handler; internal, as nothing else calls it.
extern "C" {
static void OnInterrupt(int) {
  const int count = interrupts.fetch_add(1) + 1;
  if (count > 2 || said[count - 1].empty()) return;
  // write(2) is safe in a signal handler, where stdio is not.
  const ssize_t ignored = write(STDERR_FILENO, said[count - 1].data(), said[count - 1].size());
  static_cast<void>(ignored);
}
}

}  // namespace

void CatchInterrupts(std::string_view first, std::string_view second) {
  said[0] = first;
  said[1] = second;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;  // reads and writes in flight go on; the frame loop decides
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    sigaction(signal, &action, nullptr);
}

bool Interrupted() { return interrupts.load(std::memory_order_relaxed) >= 1; }

bool Abandoned() { return interrupts.load(std::memory_order_relaxed) >= 2; }

}  // namespace qz::cli
