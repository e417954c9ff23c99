// SPDX-License-Identifier: GPL-2.0-or-later
// The threshold rule on one pixel, for each channel at each depth: Levels is Levels8, Levels16 or
// LevelsFloat, Pixel any struct of four samples named alpha, red, green and blue in either
// memory order (the compositing host's pixels, or ArgbPixel and RgbaPixel). Branch-free; float
// pixels by PixelFloat, in SSE2 registers.
#pragma once

#include <type_traits>

#include "Channel.h"
#include "Levels.h"
#include "Measures.h"
#include "PixelFloat.h"
#include "Thresholds.h"

namespace qz::effect {

template <typename S> struct ArgbPixel { S alpha, red, green, blue; };
template <typename S> struct RgbaPixel { S red, green, blue, alpha; };

namespace pixel_detail {
template <typename Levels>
inline constexpr bool kFloat = std::is_same_v<typename Levels::Sample, float>;

// Red, green and blue take the one result of `measure` of the pixel's red, green and blue; alpha
// is kept.
template <typename Levels, typename Pixel, typename Measure>
Pixel Grey(const Thresholds& s, const Pixel& in, Measure measure) {
  using M = typename Levels::Measure;
  const M m = measure(M(in.red), M(in.green), M(in.blue));
  return Levels::template Grey<Pixel>(s, Levels::Below(s, m), in.alpha);
}
}  // namespace pixel_detail

// Luminance; red, green and blue take the one result, alpha is kept.
template <typename Levels, typename Pixel>
Pixel LuminancePixel(const Thresholds& s, const Pixel& in) {
  if constexpr (pixel_detail::kFloat<Levels>) {
    return PixelFloat(s).Run<Channel::kLuminance>(in);
  } else {
    return pixel_detail::Grey<Levels>(s, in, Luminance<typename Levels::Measure>);
  }
}

// Red, green and blue each against the threshold, each taking its own result; alpha is kept.
template <typename Levels, typename Pixel>
Pixel RgbPixel(const Thresholds& s, const Pixel& in) {
  if constexpr (pixel_detail::kFloat<Levels>) {
    return PixelFloat(s).Run<Channel::kRgb>(in);
  } else {
    Pixel out;
    out.alpha = in.alpha;
    out.red = Levels::Level(s, Levels::ChannelBelow(s, in.red));
    out.green = Levels::Level(s, Levels::ChannelBelow(s, in.green));
    out.blue = Levels::Level(s, Levels::ChannelBelow(s, in.blue));
    return out;
  }
}

// Largest minus smallest of red, green and blue; red, green and blue take the one result, alpha
// is kept.
template <typename Levels, typename Pixel>
Pixel SaturationPixel(const Thresholds& s, const Pixel& in) {
  if constexpr (pixel_detail::kFloat<Levels>) {
    return PixelFloat(s).Run<Channel::kSaturation>(in);
  } else {
    return pixel_detail::Grey<Levels>(s, in, Saturation<typename Levels::Measure>);
  }
}

// Alpha against the threshold; alpha takes the result, red, green and blue are kept.
template <typename Levels, typename Pixel>
Pixel AlphaPixel(const Thresholds& s, const Pixel& in) {
  if constexpr (pixel_detail::kFloat<Levels>) {
    return PixelFloat(s).Run<Channel::kAlpha>(in);
  } else {
    using M = typename Levels::Measure;
    Pixel out = in;
    out.alpha = Levels::Level(s, Levels::Below(s, M(in.alpha)));
    return out;
  }
}

}  // namespace qz::effect
