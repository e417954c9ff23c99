// SPDX-License-Identifier: GPL-2.0-or-later
// Worlds over frames: the frame's pixel layout is the world's at each depth, so a world may take
// the frame's rows as they are.
#include "FrameWorld.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace qz::cli {

namespace {

// Sizes alone would not do: two four-channel structs with red and blue swapped are equally large,
// so each channel's offset is compared as well.
template <typename Frame, typename World>
constexpr bool SameLayout() {
  return sizeof(Frame) == sizeof(World) && offsetof(Frame, alpha) == offsetof(World, alpha) &&
         offsetof(Frame, red) == offsetof(World, red) &&
         offsetof(Frame, green) == offsetof(World, green) &&
         offsetof(Frame, blue) == offsetof(World, blue);
}
// WorldOver hands over a frame's rows unconverted, so a layout that drifts apart at any of the
// three depths has to stop the build here.
static_assert(SameLayout<io::Pixel8, PF_Pixel8>() && SameLayout<io::Pixel16, PF_Pixel16>() &&
              SameLayout<io::PixelFloat, PF_PixelFloat>());

}  // namespace

PF_PixelFormat FormatOf(io::PixelType type) {
  switch (type) {
    case io::PixelType::k8: return PF_PixelFormat_ARGB32;
    case io::PixelType::k16: return PF_PixelFormat_ARGB64;
    case io::PixelType::kFloat: return PF_PixelFormat_ARGB128;
  }
  // Reached only by a value outside the enumerators.
  return PF_PixelFormat_INVALID;
}

qz::minihost::World WorldOver(io::Frame& frame) {
  constexpr auto kMost = static_cast<size_t>(std::numeric_limits<A_long>::max());
  // The row length is checked apart from the width because it passes the limit sooner: at 16 bytes
  // a float pixel, a row of 134217728 pixels takes 2^31 bytes, one more than a 32-bit A_long
  // holds.
  if (static_cast<size_t>(frame.width()) > kMost || static_cast<size_t>(frame.height()) > kMost ||
      frame.row_bytes() > kMost)
    throw std::invalid_argument("a frame of " + std::to_string(frame.width()) + "x" +
                                std::to_string(frame.height()) +
                                " pixels is too large for a world");
  return {FormatOf(frame.type()), static_cast<A_long>(frame.width()),
          static_cast<A_long>(frame.height()), frame.Row(0),
          static_cast<A_long>(frame.row_bytes())};
}

PF_Err RenderFrame(qz::minihost::Host& host, qz::minihost::RenderPath path,
                   const qz::minihost::FrameTime& time, io::Frame& input, io::Frame& output) {
  // Both worlds end with this call; the result outlives them because the rows written are those of
  // `output`.
  qz::minihost::World input_world = WorldOver(input);
  qz::minihost::World output_world = WorldOver(output);
  return host.RenderFrame(path, time, input_world, output_world);
}

}  // namespace qz::cli
