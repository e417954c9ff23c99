// SPDX-License-Identifier: GPL-2.0-or-later
// A file descriptor that closes when it goes out of scope.
#pragma once

#include <unistd.h>

namespace qz::cli {

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace qz::cli
