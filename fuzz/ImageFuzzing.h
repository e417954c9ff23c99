// SPDX-License-Identifier: GPL-2.0-or-later
// What the image readers' fuzz targets share: a stop that names the target, the fuzz input as a
// file that the image layer opens by path, and a sink that keeps the rows a reader gives.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../image/Codec.h"

namespace qz::fuzz {

// Ends the run as a finding, saying why.
[[noreturn]] inline void Stop(const char* target, const char* why) {
  std::fprintf(stderr, "%s: %s\n", target, why);
  std::abort();
}

// `size` bytes of the input as a file in memory, at path(), until it is destroyed.
class InputAsFile {
 public:
  InputAsFile(const char* target, const uint8_t* data, size_t size)
      : fd_(memfd_create("input", 0)) {
    if (fd_ < 0 || write(fd_, data, size) != ssize_t(size)) Stop(target, "cannot make the file");
  }
  ~InputAsFile() { close(fd_); }
  InputAsFile(const InputAsFile&) = delete;
  InputAsFile& operator=(const InputAsFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// Keeps the rows given, stopping the run on a row outside the frame or given twice, and, with
// `in_order`, on rows given out of order; `threads` tells the reader how many it may keep busy.
class KeptRows final : public io::RowSink {
 public:
  KeptRows(const char* target, const io::FileHeader& header, bool in_order, int threads = 1)
      : target_(target), header_(header), in_order_(in_order), threads_(threads),
        rows_(header.RowBytes() * size_t(header.height)), given_(size_t(header.height)) {}
  void Take(int64_t first, int64_t rows, const void* samples, size_t stride) override {
    if (first < 0 || rows < 0 || first + rows > header_.height)
      Stop(target_, "rows outside the frame");
    if (in_order_ && first != taken_) Stop(target_, "rows out of order");
    for (int64_t i = 0; i < rows; ++i) {
      if (given_[size_t(first + i)]) Stop(target_, "a row given twice");
      given_[size_t(first + i)] = true;
      std::memcpy(&rows_[size_t(first + i) * header_.RowBytes()],
                  static_cast<const uint8_t*>(samples) + size_t(i) * stride, header_.RowBytes());
    }
    taken_ += rows;
  }
  int threads() const override { return threads_; }
  const std::vector<uint8_t>& rows() const { return rows_; }
  int64_t taken() const { return taken_; }

 private:
  const char* target_;
  const io::FileHeader& header_;
  bool in_order_;
  int threads_;
  std::vector<uint8_t> rows_;
  std::vector<bool> given_;
  int64_t taken_ = 0;
};

}  // namespace qz::fuzz
