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
  explicit ReadWindow(InputFile& file) : file_(file) {}

  // Reads exactly `bytes` at `offset`, as InputFile::ReadAt does: false when the file ends first;
  // throws on an I/O error. A piece of a window or more is read straight into `data`.
  bool ReadAt(uint64_t offset, void* data, size_t bytes) {
    if (bytes == 0) return true;
    if (offset >= start_ && offset - start_ + bytes <= window_.size()) {
      std::memcpy(data, window_.data() + (offset - start_), bytes);
      return true;
    }
    if (bytes >= kBytes) return file_.ReadAt(offset, data, bytes);
    if (offset >= file_.size()) return false;
    const uint64_t held = std::min<uint64_t>(kBytes, file_.size() - offset);
    window_.resize(size_t(held));
    start_ = offset;
    if (!file_.ReadAt(offset, window_.data(), window_.size())) {
      window_.clear();
      return false;
    }
    if (bytes > window_.size()) return false;
    std::memcpy(data, window_.data(), bytes);
    return true;
  }

 private:
  static constexpr size_t kBytes = size_t{256} << 10;

  InputFile& file_;
  uint64_t start_ = 0;
  std::vector<uint8_t> window_;
};

}  // namespace qz::io
