// World allocation and the canary checks.
#include "World.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace minihost {

namespace {
constexpr size_t kAlignment = 64;  // a cache line: keeps worlds' starts apart by more than 4K aliasing
}

size_t PixelBytes(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel8);
    case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
    case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
    default: return 0;
  }
}

PF_PixelFormat FormatOf(const PF_EffectWorld& world) {
  const auto tag = reinterpret_cast<uintptr_t>(world.host_ref);
  const auto format = static_cast<PF_PixelFormat>(tag);
  return tag == format && (PixelBytes(format) != 0 || format == PF_PixelFormat_INVALID)
             ? format
             : PF_PixelFormat{PF_PixelFormat_INVALID};
}

void TagFormat(PF_EffectWorld& world, PF_PixelFormat format) {
  world.host_ref = reinterpret_cast<void*>(static_cast<uintptr_t>(format));
}

void World::Free::operator()(uint8_t* pixels) const { std::free(pixels); }

World::World(PF_PixelFormat format, A_long width, A_long height, const WorldLayout& layout)
    : format_(format) {
  const size_t pixel = PixelBytes(format);
  if (pixel == 0 || width <= 0 || height <= 0 || layout.row_padding < 0 || layout.guard_bytes < 0)
    throw std::invalid_argument("world: bad format or size " + std::to_string(width) + "x" +
                                std::to_string(height));
  guard_ = (static_cast<size_t>(layout.guard_bytes) + kAlignment - 1) / kAlignment * kAlignment;
  const size_t rowbytes = static_cast<size_t>(width) * pixel + static_cast<size_t>(layout.row_padding);
  const size_t bytes = guard_ * 2 + rowbytes * static_cast<size_t>(height) + kAlignment;
  uint8_t* start;
  if (layout.fill) {
    buffer_.assign(bytes, layout.canary);
    start = buffer_.data();
  } else {
    // calloc: a large block comes straight from fresh pages, untouched until written.
    unfilled_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (!unfilled_) throw std::bad_alloc();
    start = unfilled_.get();
  }
  const size_t misalignment = reinterpret_cast<uintptr_t>(start) % kAlignment;
  world_.data = start + (misalignment ? kAlignment - misalignment : 0) + guard_;
  world_.width = width;
  world_.height = height;
  world_.rowbytes = static_cast<A_long>(rowbytes);
  world_.world_flags = format == PF_PixelFormat_ARGB64 ? PF_WorldFlag_DEEP : 0;
  world_.extent_hint = layout.extent.value_or(bounds());
  TagFormat(world_, format);
}

std::vector<uint8_t> World::Pixels() const {
  const size_t row = static_cast<size_t>(world_.width) * PixelBytes(format_);
  std::vector<uint8_t> pixels(row * static_cast<size_t>(world_.height));
  for (A_long y = 0; y < world_.height; ++y) std::memcpy(&pixels[y * row], Row(y), row);
  return pixels;
}

size_t World::WritesOutsideExtent(const std::vector<uint8_t>& before,
                                  bool pixels_outside_may_change) const {
  const size_t pixel = PixelBytes(format_);
  const auto* data = static_cast<const uint8_t*>(world_.data);
  const PF_LRect& e = world_.extent_hint;
  size_t writes = 0;
  for (size_t i = 0; i < buffer_.size(); ++i) {
    if (buffer_[i] == before[i]) continue;
    const ptrdiff_t offset = &buffer_[i] - data;
    if (offset >= 0 && offset < static_cast<ptrdiff_t>(world_.rowbytes) * world_.height) {
      const A_long y = static_cast<A_long>(offset / world_.rowbytes);
      const size_t column = static_cast<size_t>(offset % world_.rowbytes);
      if (column < static_cast<size_t>(world_.width) * pixel) {
        const auto x = static_cast<A_long>(column / pixel);
        const bool inside = x >= e.left && x < e.right && y >= e.top && y < e.bottom;
        if (inside || pixels_outside_may_change) continue;
      }
    }
    ++writes;
  }
  return writes;
}

}  // namespace minihost
