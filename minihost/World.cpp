// SPDX-License-Identifier: GPL-2.0-or-later
// World allocation, on the heap or lazily mapped, or over rows the caller owns, and the canary
// checks.
#include "World.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "../support/LazyMemory.h"

namespace qz::minihost {

namespace {

// Builds images for effects to draw into and finds the bytes changed where they should not be. An
// allocated buffer holds alignment slack, a guard, the padded rows and a second guard; a world
// over the caller's rows has no buffer. A check takes a Snapshot before the effect runs and gives
// it to WritesOutsideExtent afterwards, which compares it with a new one. The pixel format travels
// in the world's host_ref as a tag.
constexpr size_t kAlignment = 64;  // a cache line: keeps worlds' starts apart by more than 4K aliasing

}  // namespace

size_t PixelBytes(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel8);
    case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
    case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
    default: return 0;
  }
}

// host_ref may hold a foreign pointer. Comparing the tag with the converted format rejects one
// that lost bits in the conversion, and the PixelBytes test rejects unknown values.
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

// The two kinds of memory need different calls, and unmapping also needs the size, which is why
// the deleter carries both.
void World::Release::operator()(uint8_t* buffer) const {
  if (lazy)
    support::UnmapLazily(buffer, bytes);
  else
    delete[] buffer;
}

World::World(PF_PixelFormat format, A_long width, A_long height, const WorldLayout& layout)
    : format_(format),
      buffer_(nullptr, {0, layout.lazy}) {
  const size_t pixel = PixelBytes(format);
  if (pixel == 0 || width <= 0 || height <= 0 || layout.row_padding < 0 || layout.guard_bytes < 0)
    throw std::invalid_argument("world: bad format or size " + std::to_string(width) + "x" +
                                std::to_string(height));
  const size_t row_pixels = static_cast<size_t>(width) * pixel;
  const size_t rowbytes = row_pixels + static_cast<size_t>(layout.row_padding);
  if (rowbytes > static_cast<size_t>(std::numeric_limits<A_long>::max()))
    throw std::invalid_argument("world: rows of " + std::to_string(rowbytes) +
                                " bytes do not fit the world's row bytes");
  // Rounds the guard up to whole multiples of 64, so that it keeps the rows' alignment: 1 becomes
  // 64, 65 becomes 128 and 0 stays 0.
  const size_t guard =
      (static_cast<size_t>(layout.guard_bytes) + kAlignment - 1) / kAlignment * kAlignment;
  // The extra 64 bytes leave room to move the first row up to an aligned address, by at most 63.
  const size_t bytes = guard * 2 + rowbytes * static_cast<size_t>(height) + kAlignment;
  auto* start =
      layout.lazy ? static_cast<uint8_t*>(support::MapLazily(bytes)) : new uint8_t[bytes];
  buffer_.reset(start);
  // The deleter's size must be set before anything can release the buffer, since a lazy one is
  // unmapped by it.
  buffer_.get_deleter().bytes = bytes;
  if (layout.fill && !layout.lazy) std::memset(start, layout.canary, bytes);
  const size_t misalignment = reinterpret_cast<uintptr_t>(start) % kAlignment;
  // A start 16 bytes past a 64-byte boundary moves up by 48, and the guard follows from there.
  world_.data = start + (misalignment ? kAlignment - misalignment : 0) + guard;
  world_.width = width;
  world_.height = height;
  world_.rowbytes = static_cast<A_long>(rowbytes);
  world_.world_flags = format == PF_PixelFormat_ARGB64 ? PF_WorldFlag_DEEP : 0;
  // bounds() reads the world's width and height, so they must be set before this.
  world_.extent_hint = layout.extent.value_or(bounds());
  TagFormat(world_, format);
  // Fills row by row and leaves the padding alone, as touching it would commit its pages.
  if (layout.fill && layout.lazy)
    for (A_long y = 0; y < height; ++y) std::memset(Row(y), layout.canary, row_pixels);
}

// With no buffer, nothing is freed at the end and SnapshotsPixels is true, so the checks stay off
// memory between the caller's rows.
World::World(PF_PixelFormat format, A_long width, A_long height, uint8_t* rows, A_long rowbytes)
    : format_(format), buffer_(nullptr, {0, false}) {
  // The sign tests come before the casts to size_t, where a negative number would turn huge. At 4
  // bytes a pixel, a width of 100 needs rows of at least 400 bytes.
  if (PixelBytes(format) == 0 || width <= 0 || height <= 0 || rows == nullptr || rowbytes <= 0 ||
      static_cast<size_t>(rowbytes) < static_cast<size_t>(width) * PixelBytes(format))
    throw std::invalid_argument("world: bad format, size " + std::to_string(width) + "x" +
                                std::to_string(height) + " or rows");
  world_.data = rows;
  world_.width = width;
  world_.height = height;
  world_.rowbytes = rowbytes;
  world_.world_flags = format == PF_PixelFormat_ARGB64 ? PF_WorldFlag_DEEP : 0;
  world_.extent_hint = bounds();
  TagFormat(world_, format);
}

std::vector<uint8_t> World::Pixels() const {
  const size_t row = static_cast<size_t>(world_.width) * PixelBytes(format_);
  std::vector<uint8_t> pixels(row * static_cast<size_t>(world_.height));
  for (A_long y = 0; y < world_.height; ++y) std::memcpy(&pixels[y * row], Row(y), row);
  return pixels;
}

std::vector<uint8_t> World::Snapshot() const {
  if (SnapshotsPixels()) return Pixels();
  return std::vector<uint8_t>(buffer_.get(), buffer_.get() + buffer_.get_deleter().bytes);
}

// `before` must come from this same world, as the loop indexes it by the new snapshot's size. The
// extent used is the one set now, not the one at the time of the snapshot.
size_t World::WritesOutsideExtent(const std::vector<uint8_t>& before,
                                  bool pixels_outside_may_change) const {
  const size_t pixel = PixelBytes(format_);
  const size_t row_pixels = static_cast<size_t>(world_.width) * pixel;
  const auto* data = static_cast<const uint8_t*>(world_.data);
  const PF_LRect& e = world_.extent_hint;
  const std::vector<uint8_t> now = Snapshot();
  size_t writes = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    // Where the byte lies from the first pixel: a snapshot of pixels alone holds its rows' pixels.
    const ptrdiff_t offset =
        SnapshotsPixels()
            ? static_cast<ptrdiff_t>(i / row_pixels) * world_.rowbytes +
                  static_cast<ptrdiff_t>(i % row_pixels)
            : buffer_.get() + i - data;
    // Negative offsets lie before the first row and those past the last row behind it; both count
    // as writes. With a width of 10 at 4 bytes and 48 row bytes, offset 100 is row 2, column 4, so
    // x is 1.
    if (offset >= 0 && offset < static_cast<ptrdiff_t>(world_.rowbytes) * world_.height) {
      const A_long y = static_cast<A_long>(offset / world_.rowbytes);
      const size_t column = static_cast<size_t>(offset % world_.rowbytes);
      // A column from row_pixels on is padding, where a change counts whatever
      // pixels_outside_may_change says.
      if (column < row_pixels) {
        const auto x = static_cast<A_long>(column / pixel);
        const bool inside = x >= e.left && x < e.right && y >= e.top && y < e.bottom;
        if (inside || pixels_outside_may_change) continue;
      }
    }
    ++writes;
  }
  return writes;
}

}  // namespace qz::minihost
