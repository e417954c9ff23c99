// SPDX-License-Identifier: GPL-2.0-or-later
// World: a host-owned image at one of the three depths, with row padding, an extent hint and
// canary-filled guard bands, so that writes outside the extent can be seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "../hostapi/aex/PF_World.h"

namespace qz::minihost {

struct WorldLayout {
  A_long row_padding = 0;          // bytes after each row's pixels
  A_long guard_bytes = 64;         // canary bytes before the first row and after the last
  uint8_t canary = 0xA5;           // fill of guards, padding and every pixel of a new world
  std::optional<PF_LRect> extent;  // the extent hint; the whole world when absent
  // Rows in lazily committed memory (LazyMemory.h), so that a world whose padding spans
  // gigabytes costs only the pages of its pixels. Only the pixels are canary-filled and checked:
  // guards and padding stay untouched, and so unmapped.
  bool lazy = false;
  // false: nothing is filled, and with `lazy` the pixels are fresh zero pages that cost memory
  // only once written.
  bool fill = true;
};

// The formats of the three depths, 8-bit, 16-bit and float.
inline constexpr PF_PixelFormat kPixelFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64,
                                                   PF_PixelFormat_ARGB128};

// The bytes of one pixel: 4, 8 or 16; 0 for a format that is not one of the three.
size_t PixelBytes(PF_PixelFormat format);
// The format a world of this host carries, or PF_PixelFormat_INVALID for another world.
PF_PixelFormat FormatOf(const PF_EffectWorld& world);
// Makes a world report `format` through the world suite, whatever its pixels are.
void TagFormat(PF_EffectWorld& world, PF_PixelFormat format);
// The first byte of row `y` of `world`, in 64-bit arithmetic: rows may lie more than 4 GiB apart
// in total.
inline uint8_t* RowOf(const PF_EffectWorld& world, A_long y) {
  return static_cast<uint8_t*>(world.data) + static_cast<ptrdiff_t>(y) * world.rowbytes;
}

class World {
 public:
  // Throws std::invalid_argument for an unknown format, a size below 1x1 or rows longer than
  // the world's 32-bit row bytes can hold; std::bad_alloc when the memory cannot be had.
  World(PF_PixelFormat format, A_long width, A_long height, const WorldLayout& layout = {});
  // A world over `rows`, which it does not own: rows of `rowbytes` bytes each, kept by the caller
  // for the world's life, as a host hands out the memory of its own frames. No guards, nothing
  // filled; the checks compare its pixels only. Throws std::invalid_argument like the above.
  World(PF_PixelFormat format, A_long width, A_long height, uint8_t* rows, A_long rowbytes);

  PF_EffectWorld* get() { return &world_; }
  const PF_EffectWorld* get() const { return &world_; }
  PF_PixelFormat format() const { return format_; }
  A_long width() const { return world_.width; }
  A_long height() const { return world_.height; }
  PF_LRect bounds() const { return {0, 0, world_.width, world_.height}; }
  void SetExtent(const PF_LRect& extent) { world_.extent_hint = extent; }

  template <typename Pixel>
  Pixel& At(A_long x, A_long y) {
    return reinterpret_cast<Pixel*>(Row(y))[x];
  }
  template <typename Pixel>
  const Pixel& At(A_long x, A_long y) const {
    return reinterpret_cast<const Pixel*>(Row(y))[x];
  }
  uint8_t* Row(A_long y) { return RowOf(world_, y); }
  const uint8_t* Row(A_long y) const { return RowOf(world_, y); }

  // Every pixel, row after row, without padding: what a frame comparison looks at.
  std::vector<uint8_t> Pixels() const;
  // What the checks compare: the whole buffer, guards and padding included; for a lazy world or
  // one over rows it does not own, its pixels only.
  std::vector<uint8_t> Snapshot() const;
  // Bytes that differ from `before` (an earlier Snapshot()) in guards or padding, and, unless
  // pixels_outside_may_change, in pixels outside the extent.
  size_t WritesOutsideExtent(const std::vector<uint8_t>& before,
                             bool pixels_outside_may_change) const;

 private:
  // Frees the buffer as it was allocated.
  struct Release {
    size_t bytes;
    bool lazy;
    void operator()(uint8_t* buffer) const;
  };
  // Whether Snapshot holds the pixels alone: for lazy worlds and worlds over rows they do not own.
  bool SnapshotsPixels() const { return buffer_.get_deleter().lazy || !buffer_; }

  PF_PixelFormat format_;
  std::unique_ptr<uint8_t, Release> buffer_;
  PF_EffectWorld world_{};
};

}  // namespace qz::minihost
