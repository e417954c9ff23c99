// SPDX-License-Identifier: GPL-2.0-or-later
// Positional reads of a file served from one window read ahead, so that a walk over many small
// pieces (a PNG's chunk headers, its IDAT chunks and their CRCs) costs a read per window rather
// than several per piece.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageFiles.h"

namespace qz::io {

class ReadWindow {
 public:
  // Windows of `bytes` each (at least 16): one read of the file fills one.
  explicit ReadWindow(InputFile& file, size_t bytes = size_t{256} << 10)
      : file_(file), capacity_(std::max<size_t>(bytes, 16)) {}

  size_t capacity() const { return capacity_; }

  // The `bytes` bytes at `offset` (at most capacity()), in the window, which is read again from
  // `offset` on when it does not hold them; valid until the next call. Null when the file ends
  // first; throws on an I/O error.
  const uint8_t* View(uint64_t offset, size_t bytes) {
    if (bytes > capacity_) return nullptr;
    if (offset >= start_ && offset - start_ + bytes <= window_.size())
      return window_.data() + (offset - start_);
    if (offset >= file_.size()) return nullptr;
    const uint64_t held = std::min<uint64_t>(capacity_, file_.size() - offset);
    window_.resize(size_t(held));
    start_ = offset;
    if (!file_.ReadAt(offset, window_.data(), window_.size())) {
      window_.clear();
      return nullptr;
    }
    return bytes <= window_.size() ? window_.data() : nullptr;
  }

  // Reads exactly `bytes` at `offset`, as InputFile::ReadAt does: false when the file ends first;
  // throws on an I/O error. A piece of a window or more is read straight into `data`.
  bool ReadAt(uint64_t offset, void* data, size_t bytes) {
    if (bytes == 0) return true;
    if (bytes >= capacity_ && !(offset >= start_ && offset - start_ + bytes <= window_.size()))
      return file_.ReadAt(offset, data, bytes);
    const uint8_t* held = View(offset, bytes);
    if (!held) return false;
    std::memcpy(data, held, bytes);
    return true;
  }

 private:
  InputFile& file_;
  size_t capacity_;
  uint64_t start_ = 0;
  std::vector<uint8_t> window_;
};

}  // namespace qz::io
