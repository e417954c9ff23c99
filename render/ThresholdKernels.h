// The twelve threshold kernels: four measures (luminance, each of R/G/B, saturation, alpha) at
// three depths. Each is the host's pixel function: refcon is the frame's ThresholdSettings; the
// input and output pixels are in different worlds. Kernels decide without branching on the pixel.
#pragma once

#include <bit>
#include <type_traits>

#include "../host/api/PF_Basic.h"
#include "../params/ChannelMode.h"
#include "Depth.h"
#include "ThresholdSettings.h"

namespace kernel_detail {

// a when mask is all ones, b when it is zero.
template <typename T>
T Select(uint32_t mask, T a, T b) {
  if constexpr (std::is_same_v<T, float>) {
    const uint32_t ua = std::bit_cast<uint32_t>(a), ub = std::bit_cast<uint32_t>(b);
    return std::bit_cast<float>(ub ^ ((ua ^ ub) & mask));
  } else {
    return static_cast<T>(b ^ ((a ^ b) & static_cast<T>(mask)));
  }
}

// All ones when condition holds, zero otherwise. The empty asm hides the mask's two values
// from the optimiser, which would otherwise turn the selects back into branches, and those
// mispredict on half of all random pixels.
inline uint32_t Mask(bool condition) {
  uint32_t mask = 0u - static_cast<uint32_t>(condition);
  asm("" : "+r"(mask));
  return mask;
}

inline const ThresholdSettings& Settings(void* refcon) {
  return *static_cast<const ThresholdSettings*>(refcon);
}

// The larger and the smaller of two channel values (at most 16 bits each), from the sign of
// their difference: no comparison for the optimiser to turn into a branch.
inline int32_t Max(int32_t a, int32_t b) {
  const int32_t d = a - b;
  return a - (d & (d >> 31));
}
inline int32_t Min(int32_t a, int32_t b) {
  const int32_t d = a - b;
  return b + (d & (d >> 31));
}

// Largest minus smallest channel, by a comparison tree in which every comparison with NaN is
// false. Without NaN the tree gives exactly max - min, which integers compute directly.
template <typename M>
M Saturation(M r, M g, M b) {
  if constexpr (std::is_integral_v<M>) {
    return Max(r, Max(g, b)) - Min(r, Min(g, b));
  } else {
    const M red_high = Select(Mask(r > b), Select(Mask(g > b), r - b, r - g), b - g);
    const M red_low = Select(Mask(g > b), Select(Mask(b > r), g - r, g - b), b - r);
    return Select(Mask(r > g), red_high, red_low);
  }
}

}  // namespace kernel_detail

// 117 red + 204 green + 64 blue (the threshold carries the sum 385); red, green and blue take the
// one result, alpha is copied.
template <typename Depth>
PF_Err LuminanceKernel(void* refcon, A_long, A_long, typename Depth::Pixel* in,
                       typename Depth::Pixel* out) {
  using M = typename Depth::Measure;
  const ThresholdSettings& s = kernel_detail::Settings(refcon);
  const M m = (M(in->green) * M(204) + M(in->red) * M(117)) + M(in->blue) * M(64);
  *out = Depth::Grey(s, Depth::Below(s, m), in->alpha);
  return PF_Err_NONE;
}

// Red, green and blue each against the threshold, each taking its own result; alpha is copied.
template <typename Depth>
PF_Err RgbKernel(void* refcon, A_long, A_long, typename Depth::Pixel* in,
                 typename Depth::Pixel* out) {
  const ThresholdSettings& s = kernel_detail::Settings(refcon);
  *out = {in->alpha, Depth::Level(s, Depth::ChannelBelow(s, in->red)),
          Depth::Level(s, Depth::ChannelBelow(s, in->green)),
          Depth::Level(s, Depth::ChannelBelow(s, in->blue))};
  return PF_Err_NONE;
}

// Largest minus smallest of red, green and blue; red, green and blue take the one result, alpha
// is copied.
template <typename Depth>
PF_Err SaturationKernel(void* refcon, A_long, A_long, typename Depth::Pixel* in,
                        typename Depth::Pixel* out) {
  using M = typename Depth::Measure;
  const ThresholdSettings& s = kernel_detail::Settings(refcon);
  const M m = kernel_detail::Saturation(M(in->red), M(in->green), M(in->blue));
  *out = Depth::Grey(s, Depth::Below(s, m), in->alpha);
  return PF_Err_NONE;
}

// Alpha against the threshold; alpha takes the result, red, green and blue are copied.
template <typename Depth>
PF_Err AlphaKernel(void* refcon, A_long, A_long, typename Depth::Pixel* in,
                   typename Depth::Pixel* out) {
  using M = typename Depth::Measure;
  const ThresholdSettings& s = kernel_detail::Settings(refcon);
  *out = {Depth::Level(s, Depth::Below(s, M(in->alpha))), in->red, in->green, in->blue};
  return PF_Err_NONE;
}

inline constexpr Depth8::PixelFunc LuminanceKernel8 = LuminanceKernel<Depth8>;
inline constexpr Depth8::PixelFunc RgbKernel8 = RgbKernel<Depth8>;
inline constexpr Depth8::PixelFunc SaturationKernel8 = SaturationKernel<Depth8>;
inline constexpr Depth8::PixelFunc AlphaKernel8 = AlphaKernel<Depth8>;
inline constexpr Depth16::PixelFunc LuminanceKernel16 = LuminanceKernel<Depth16>;
inline constexpr Depth16::PixelFunc RgbKernel16 = RgbKernel<Depth16>;
inline constexpr Depth16::PixelFunc SaturationKernel16 = SaturationKernel<Depth16>;
inline constexpr Depth16::PixelFunc AlphaKernel16 = AlphaKernel<Depth16>;
inline constexpr DepthFloat::PixelFunc LuminanceKernelFloat = LuminanceKernel<DepthFloat>;
inline constexpr DepthFloat::PixelFunc RgbKernelFloat = RgbKernel<DepthFloat>;
inline constexpr DepthFloat::PixelFunc SaturationKernelFloat = SaturationKernel<DepthFloat>;
inline constexpr DepthFloat::PixelFunc AlphaKernelFloat = AlphaKernel<DepthFloat>;

// The kernel of `mode` at this depth, or null for a mode outside 1 to 4.
template <typename Depth>
typename Depth::PixelFunc KernelFor(A_long mode) {
  constexpr typename Depth::PixelFunc kKernels[] = {
      LuminanceKernel<Depth>,   // CHANNEL_LUMINANCE
      RgbKernel<Depth>,         // CHANNEL_RGB
      SaturationKernel<Depth>,  // CHANNEL_SATURATION
      AlphaKernel<Depth>,       // CHANNEL_ALPHA
  };
  static_assert(CHANNEL_LUMINANCE == 1 && CHANNEL_ALPHA == 4);
  return mode >= CHANNEL_LUMINANCE && mode <= CHANNEL_ALPHA ? kKernels[mode - 1] : nullptr;
}
