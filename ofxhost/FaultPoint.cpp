// SPDX-License-Identifier: GPL-2.0-or-later
// The shared call counter and the armed call.
#include "FaultPoint.h"

#include <atomic>
#include <mutex>

namespace qz::ofxhost {

namespace {

// Counts host calls while armed and tells the one whose number matches to fail, so a test can
// count a run with ArmFault(0) and then repeat it with each number up to that count.
std::atomic<long> armed{-1};  // -1: disarmed
std::atomic<long> count{0};
std::mutex log_mutex;
std::vector<std::string> log;
std::string failed;

}  // namespace

bool FaultHere(const char* call, const char* detail) {
  if (armed.load() < 0) return false;
  // The count goes up before it is compared, so the first call is number 1 and an armed 0 matches
  // none.
  const long n = ++count;
  const bool fail = n == armed.load();
  const std::string name = detail ? std::string(call) + " " + detail : std::string(call);
  std::lock_guard<std::mutex> lock(log_mutex);
  log.push_back(name);
  if (fail) failed = name;
  return fail;
}

void ArmFault(long n) {
  std::lock_guard<std::mutex> lock(log_mutex);
  armed = n;
  count = 0;
  log.clear();
  failed.clear();
}

void Disarm() {
  std::lock_guard<std::mutex> lock(log_mutex);
  armed = -1;
  log.clear();
  failed.clear();
}

std::vector<std::string> CallsCounted() {
  std::lock_guard<std::mutex> lock(log_mutex);
  return log;
}

std::string FailedCall() {
  std::lock_guard<std::mutex> lock(log_mutex);
  return failed;
}

}  // namespace qz::ofxhost
