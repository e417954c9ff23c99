// SPDX-License-Identifier: GPL-2.0-or-later
// Frames in lazily mapped memory, fresh or recycled from the frames released before them.
#include "Frame.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/LazyMemory.h"

namespace qz::io {

namespace {

// Lazy mappings released by recycling frames, kept for the next frame of the same size: the
// oldest is unmapped when more than kKept are released and not taken again.
class KeptMappings {
 public:
  // Never destroyed: a frame may be released during the process's exit.
  static KeptMappings& Instance() {
    static auto* kept = new KeptMappings;
    return *kept;
  }
  // A kept mapping of exactly `bytes`, or null.
  void* Take(size_t bytes) {
    const std::lock_guard lock(mutex_);
    for (size_t i = kept_.size(); i-- > 0;)
      if (kept_[i].bytes == bytes) {
        void* memory = kept_[i].memory;
        kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(i));
        return memory;
      }
    return nullptr;
  }
  void Keep(void* memory, size_t bytes) {
    Mapping oldest{nullptr, 0};
    {
      const std::lock_guard lock(mutex_);
      kept_.push_back({memory, bytes});
      if (kept_.size() > kKept) {
        oldest = kept_.front();
        kept_.erase(kept_.begin());
      }
    }
    if (oldest.memory) support::UnmapLazily(oldest.memory, oldest.bytes);
  }

 private:
  // Enough for the input and output frames of a few frames in flight at once.
  static constexpr size_t kKept = 8;
  struct Mapping {
    void* memory;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Mapping> kept_;
};

}  // namespace

size_t PixelBytes(PixelType type) {
  switch (type) {
    case PixelType::k8: return sizeof(Pixel8);
    case PixelType::k16: return sizeof(Pixel16);
    case PixelType::kFloat: return sizeof(PixelFloat);
  }
  return 0;
}

void Frame::Release::operator()(uint8_t* rows) const {
  if (recycle)
    KeptMappings::Instance().Keep(rows, bytes);
  else
    support::UnmapLazily(rows, bytes);
}

Frame::Frame(PixelType type, int64_t width, int64_t height, FrameMemory memory)
    : type_(type),
      width_(width),
      height_(height),
      row_bytes_(0),
      rows_(nullptr, {0, memory == FrameMemory::kRecycled}) {
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("frame: bad size " + std::to_string(width) + "x" +
                                std::to_string(height));
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(width), PixelBytes(type), &row_bytes_) ||
      __builtin_mul_overflow(row_bytes_, static_cast<size_t>(height), &bytes))
    throw std::bad_alloc();
  void* kept = rows_.get_deleter().recycle ? KeptMappings::Instance().Take(bytes) : nullptr;
  rows_.reset(static_cast<uint8_t*>(kept ? kept : support::MapLazily(bytes)));
  rows_.get_deleter().bytes = bytes;
}

}  // namespace qz::io
