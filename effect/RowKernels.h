// SPDX-License-Identifier: GPL-2.0-or-later
// Row kernels: the threshold rule of one channel over a row of pixels in either memory order,
// four pixels at a time in SSE2 (Block8.h, Block16.h, BlockFloat.h) and the last few by the
// rule for one pixel, with the same results. A row kernel reads `width` pixels at `in` and
// writes them at `out`; the two do not overlap. No per-pixel call and no branch on a pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "Block16.h"
#include "Block8.h"
#include "BlockFloat.h"
#include "Channel.h"
#include "Levels.h"
#include "PixelKernels.h"
#include "Thresholds.h"

namespace qz::effect {

template <typename Sample>
using RowKernel = void (*)(const Thresholds& s, const Sample* in, Sample* out, int64_t width);

namespace row_detail {

template <typename Sample> struct BlockOf;
template <> struct BlockOf<uint8_t> { using Type = Block8; };
template <> struct BlockOf<uint16_t> { using Type = Block16; };
template <> struct BlockOf<float> { using Type = BlockFloat; };

template <Channel kChannel, typename Levels, typename Pixel>
Pixel RuleFor(const Thresholds& s, const Pixel& p) {
  if constexpr (kChannel == Channel::kLuminance) return LuminancePixel<Levels>(s, p);
  else if constexpr (kChannel == Channel::kRgb) return RgbPixel<Levels>(s, p);
  else if constexpr (kChannel == Channel::kSaturation) return SaturationPixel<Levels>(s, p);
  else return AlphaPixel<Levels>(s, p);
}

// At the start of a cache line, so that the block loop's place in its lines, and its speed, do
// not move with the code built before it.
template <typename Sample, Channel kChannel, bool kArgb>
[[gnu::aligned(64)]] void Row(const Thresholds& s, const Sample* in, Sample* out, int64_t width) {
  using Levels = typename LevelsOf<Sample>::Type;
  using Pixel = std::conditional_t<kArgb, ArgbPixel<Sample>, RgbaPixel<Sample>>;
  const typename BlockOf<Sample>::Type block(s);
  int64_t x = 0;
  for (; x + 4 <= width; x += 4) block.template Run<kChannel, kArgb>(in + 4 * x, out + 4 * x);
  for (; x < width; ++x) {
    Pixel p;
    std::memcpy(&p, in + 4 * x, sizeof p);
    p = RuleFor<kChannel, Levels>(s, p);
    std::memcpy(out + 4 * x, &p, sizeof p);
  }
}

template <typename Sample, bool kArgb>
RowKernel<Sample> KernelOf(Channel channel) {
  switch (channel) {
    case Channel::kLuminance: return Row<Sample, Channel::kLuminance, kArgb>;
    case Channel::kRgb: return Row<Sample, Channel::kRgb, kArgb>;
    case Channel::kSaturation: return Row<Sample, Channel::kSaturation, kArgb>;
    case Channel::kAlpha: return Row<Sample, Channel::kAlpha, kArgb>;
  }
  return nullptr;
}

}  // namespace row_detail

// The row kernel of `channel` for samples in ARGB order (argb) or RGBA order, or null for a
// channel outside 1 to 4. `s` must be MakeThresholds' for that channel.
template <typename Sample>
RowKernel<Sample> RowKernelFor(Channel channel, bool argb) {
  return argb ? row_detail::KernelOf<Sample, true>(channel)
              : row_detail::KernelOf<Sample, false>(channel);
}

}  // namespace qz::effect
