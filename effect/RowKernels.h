// Row kernels: the threshold rule of one channel over a row of pixels in either memory order.
// A row kernel reads `width` pixels at `in` and writes them at `out`; the two do not overlap.
#pragma once

#include <cstdint>
#include <cstring>

#include "Channel.h"
#include "Levels.h"
#include "PixelKernels.h"
#include "Thresholds.h"

namespace qz::effect {

template <typename Sample>
using RowKernel = void (*)(const Thresholds& s, const Sample* in, Sample* out, int64_t width);

namespace row_detail {

template <typename Levels, typename Pixel>
using PixelKernel = Pixel (*)(const Thresholds&, const Pixel&);

template <typename Levels, typename Pixel, PixelKernel<Levels, Pixel> kKernel>
void OverRow(const Thresholds& s, const typename Levels::Sample* in,
             typename Levels::Sample* out, int64_t width) {
  for (int64_t x = 0; x < width; ++x) {
    Pixel p;
    std::memcpy(&p, in + 4 * x, sizeof p);
    p = kKernel(s, p);
    std::memcpy(out + 4 * x, &p, sizeof p);
  }
}

template <typename Levels, typename Pixel>
RowKernel<typename Levels::Sample> KernelOf(Channel channel) {
  switch (channel) {
    case Channel::kLuminance: return OverRow<Levels, Pixel, LuminancePixel<Levels, Pixel>>;
    case Channel::kRgb: return OverRow<Levels, Pixel, RgbPixel<Levels, Pixel>>;
    case Channel::kSaturation: return OverRow<Levels, Pixel, SaturationPixel<Levels, Pixel>>;
    case Channel::kAlpha: return OverRow<Levels, Pixel, AlphaPixel<Levels, Pixel>>;
  }
  return nullptr;
}

}  // namespace row_detail

// The row kernel of `channel` for samples in ARGB order (argb) or RGBA order, or null for a
// channel outside 1 to 4.
template <typename Sample>
RowKernel<Sample> RowKernelFor(Channel channel, bool argb) {
  using Levels = typename LevelsOf<Sample>::Type;
  return argb ? row_detail::KernelOf<Levels, ArgbPixel<Sample>>(channel)
              : row_detail::KernelOf<Levels, RgbaPixel<Sample>>(channel);
}

}  // namespace qz::effect
