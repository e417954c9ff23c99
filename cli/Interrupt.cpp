// The interrupt count, kept by a signal handler that does nothing else but say what happens next.
#include "Interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

// write(2) is safe in a signal handler, where stdio is not.
template <size_t kSize>
void Say(const char (&text)[kSize]) {
  const ssize_t ignored = write(STDERR_FILENO, text, kSize - 1);
  static_cast<void>(ignored);
}

extern "C" void OnInterrupt(int) {
  const int count = interrupts.fetch_add(1) + 1;
  if (count == 1)
    Say("\nqz-threshold: interrupted; finishing the frames in flight (interrupt again to abandon "
        "them)\n");
  else if (count == 2)
    Say("\nqz-threshold: interrupted again; abandoning the frames in flight\n");
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;  // reads and writes in flight go on; the frame loop decides
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    sigaction(signal, &action, nullptr);
}

bool Interrupted() { return interrupts.load(std::memory_order_relaxed) >= 1; }

bool Abandoned() { return interrupts.load(std::memory_order_relaxed) >= 2; }
