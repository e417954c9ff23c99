// SPDX-License-Identifier: GPL-2.0-or-later
// Frame: a picture in memory as the image library holds it, rows of pixels of four samples
// (alpha, red, green, blue) of one type, in memory that costs only the pages written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::io {

// The samples of a frame's pixels: 8-bit (white 255), 16-bit on the compositing host's scale
// (white 32768, which support/Scale16.h maps file codes to and from) or float (white 1, never
// clamped).
enum class PixelType { k8, k16, kFloat };

// A pixel of samples of type T, alpha first, then red, green and blue, with no padding.
template <typename T>
struct ArgbPixel {
  T alpha, red, green, blue;
};
using Pixel8 = ArgbPixel<uint8_t>;
using Pixel16 = ArgbPixel<uint16_t>;
using PixelFloat = ArgbPixel<float>;

// The bytes of one pixel: 4, 8 or 16.
size_t PixelBytes(PixelType type);

// How a frame's memory is had. Every frame's rows are lazily mapped and never filled, so that
// pages cost memory only once written (a frame read from a file whose data runs short costs
// little). kRecycled: the rows may be those of a released recycled frame of the same size, the
// pixels then holding what it left; a few released frames' memory is kept for the next frame of
// their size, so that a sequence's frames are read and rendered in the same pages, not fresh ones.
enum class FrameMemory { kFresh, kRecycled };

class Frame {
 public:
  // Throws std::invalid_argument for a size below 1x1, std::bad_alloc when the memory cannot be
  // had.
  Frame(PixelType type, int64_t width, int64_t height, FrameMemory memory = FrameMemory::kFresh);

  PixelType type() const { return type_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  // Bytes from the start of one row to the next: the row's pixels, with no padding.
  size_t row_bytes() const { return row_bytes_; }

  uint8_t* Row(int64_t y) { return rows_.get() + static_cast<size_t>(y) * row_bytes_; }
  const uint8_t* Row(int64_t y) const {
    return rows_.get() + static_cast<size_t>(y) * row_bytes_;
  }
  // Pixel (x, y) as `Pixel`, one of the ArgbPixel types of the frame's type or a struct of the
  // same layout.
  template <typename Pixel>
  Pixel& At(int64_t x, int64_t y) {
    return reinterpret_cast<Pixel*>(Row(y))[x];
  }
  template <typename Pixel>
  const Pixel& At(int64_t x, int64_t y) const {
    return reinterpret_cast<const Pixel*>(Row(y))[x];
  }

 private:
  // Unmaps the rows, or keeps them for the next recycled frame of their size.
  struct Release {
    size_t bytes;
    bool recycle;
    void operator()(uint8_t* rows) const;
  };

  PixelType type_;
  int64_t width_, height_;
  size_t row_bytes_;
  std::unique_ptr<uint8_t, Release> rows_;
};

}  // namespace qz::io
