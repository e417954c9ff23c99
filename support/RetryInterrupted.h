// SPDX-License-Identifier: GPL-2.0-or-later
// System calls retried while a signal interrupts them (EINTR), for the paths that must not fail
// because a signal arrived: writing an output, reading back what was written.
#pragma once

#include <cerrno>

namespace qz {

// Calls `call` until it returns anything but -1 with errno EINTR; returns what it last returned,
// errno as it left it.
template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace qz
