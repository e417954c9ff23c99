// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks share: the frame size, random frames at each depth, and the pixel
// formats of the depths, which the benchmarks name by the host's pixel types.
#pragma once

#include <cstdlib>
#include <type_traits>

#include "../minihost/World.h"
#include "../validator/RandomFrames.h"

namespace bench {

using Depth8 = PF_Pixel8;
using Depth16 = PF_Pixel16;
using DepthFloat = PF_PixelFloat;

// A sample of the depth: uint8_t, uint16_t or float.
template <typename Depth>
using SampleOf = decltype(Depth::red);

// A 3840x2160 frame; 64x36 when QZ_BENCH_TINY is set, so that CI runs each benchmark once
// quickly.
inline A_long Width() { return std::getenv("QZ_BENCH_TINY") ? 64 : 3840; }
inline A_long Height() { return std::getenv("QZ_BENCH_TINY") ? 36 : 2160; }

template <typename Depth>
constexpr PF_PixelFormat kFormat = std::is_same_v<Depth, Depth8>    ? PF_PixelFormat_ARGB32
                                   : std::is_same_v<Depth, Depth16> ? PF_PixelFormat_ARGB64
                                                                    : PF_PixelFormat_ARGB128;

template <typename Depth>
const char* DepthName() {
  return std::is_same_v<Depth, Depth8>    ? "8"
         : std::is_same_v<Depth, Depth16> ? "16"
                                          : "float";
}

// A frame of random pixels, made once per depth.
template <typename Depth>
qz::minihost::World& RandomFrame() {
  static qz::minihost::World frame = [] {
    qz::minihost::World world(kFormat<Depth>, Width(), Height());
    qz::validator::FillRandom(world, 2026);
    return world;
  }();
  return frame;
}

}  // namespace bench
