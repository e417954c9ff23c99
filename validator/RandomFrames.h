// SPDX-License-Identifier: GPL-2.0-or-later
// Random frames: worlds filled with seeded random pixels that reach every edge of each
// depth (zero, white, above white, and for float NaN, infinities, negatives, subnormals).
#pragma once

#include <cstring>
#include <limits>
#include <random>

#include "../minihost/World.h"

namespace qz::validator {

inline float SpecialOrRandomFloat(std::mt19937& rng) {
  static const float kSpecials[] = {0.0f, -0.0f, 1.0f, 0.5f, 2.0f, -0.5f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::denorm_min(), 1.0000305f};
  if (rng() % 4 == 0) return kSpecials[rng() % std::size(kSpecials)];
  return std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
}

inline uint16_t Random16(std::mt19937& rng) {
  static const uint16_t kEdges[] = {0, 1, 16384, 16385, 32767, 32768, 32769, 65535};
  if (rng() % 4 == 0) return kEdges[rng() % std::size(kEdges)];
  return static_cast<uint16_t>(rng() % 32769);
}

// Fills every pixel of the world (not its padding) from `seed`.
inline void FillRandom(minihost::World& world, unsigned seed) {
  std::mt19937 rng(seed);
  for (A_long y = 0; y < world.height(); ++y)
    for (A_long x = 0; x < world.width(); ++x) switch (world.format()) {
        case PF_PixelFormat_ARGB32: {
          auto& p = world.At<PF_Pixel8>(x, y);
          p = {A_u_char(rng()), A_u_char(rng()), A_u_char(rng()), A_u_char(rng())};
          break;
        }
        case PF_PixelFormat_ARGB64: {
          auto& p = world.At<PF_Pixel16>(x, y);
          p = {Random16(rng), Random16(rng), Random16(rng), Random16(rng)};
          break;
        }
        default: {
          auto& p = world.At<PF_PixelFloat>(x, y);
          p = {SpecialOrRandomFloat(rng), SpecialOrRandomFloat(rng), SpecialOrRandomFloat(rng),
               SpecialOrRandomFloat(rng)};
        }
      }
}

}  // namespace qz::validator
