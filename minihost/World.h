// World: a host-owned image at one of the three depths, with row padding, an extent hint and
// canary-filled guard bands, so that writes outside the extent can be seen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "../host/api/PF_World.h"

namespace minihost {

struct WorldLayout {
  A_long row_padding = 0;          // bytes after each row's pixels
  A_long guard_bytes = 64;         // canary bytes before the first row and after the last
  uint8_t canary = 0xA5;           // fill of guards, padding and every pixel of a new world
  std::optional<PF_LRect> extent;  // the extent hint; the whole world when absent
  // false: nothing is filled and nothing checked, so that the pixels are fresh zero pages that
  // cost memory only once written (a frame read from a file whose data runs short costs little).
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

class World {
 public:
  World(PF_PixelFormat format, A_long width, A_long height, const WorldLayout& layout = {});

  PF_EffectWorld* get() { return &world_; }
  const PF_EffectWorld* get() const { return &world_; }
  PF_PixelFormat format() const { return format_; }
  A_long width() const { return world_.width; }
  A_long height() const { return world_.height; }
  PF_LRect bounds() const { return {0, 0, world_.width, world_.height}; }
  void SetExtent(const PF_LRect& extent) { world_.extent_hint = extent; }

  template <typename Pixel>
  Pixel& At(A_long x, A_long y) {
    return reinterpret_cast<Pixel*>(static_cast<uint8_t*>(world_.data) + y * world_.rowbytes)[x];
  }
  template <typename Pixel>
  const Pixel& At(A_long x, A_long y) const {
    return reinterpret_cast<const Pixel*>(Row(y))[x];
  }
  uint8_t* Row(A_long y) { return static_cast<uint8_t*>(world_.data) + y * world_.rowbytes; }
  const uint8_t* Row(A_long y) const {
    return static_cast<const uint8_t*>(world_.data) + y * world_.rowbytes;
  }

  // Every pixel, row after row, without padding: what a frame comparison looks at.
  std::vector<uint8_t> Pixels() const;
  // The whole buffer, guards and padding included; empty for a world that is not filled.
  const std::vector<uint8_t>& Buffer() const { return buffer_; }
  // Bytes that differ from `before` (an earlier Buffer()) in guards or padding, and, unless
  // pixels_outside_may_change, in pixels outside the extent.
  size_t WritesOutsideExtent(const std::vector<uint8_t>& before,
                             bool pixels_outside_may_change) const;

 private:
  PF_PixelFormat format_;
  size_t guard_;  // guard bytes, rounded up to keep pixels aligned
  std::vector<uint8_t> buffer_;
  struct Free {
    void operator()(uint8_t* pixels) const;
  };
  std::unique_ptr<uint8_t, Free> unfilled_;  // the memory of a world that is not filled
  PF_EffectWorld world_{};
};

}  // namespace minihost
