// The twelve threshold kernels: four measures (luminance, each of R/G/B, saturation, alpha) at
// three depths. Each is the host's pixel function: refcon is the frame's ThresholdSettings; the
// input and output pixels are in different worlds. Kernels decide without branching on the pixel.
#pragma once

#include <emmintrin.h>

#include <type_traits>

#include "../host/api/PF_Basic.h"
#include "../params/ChannelMode.h"
#include "Depth.h"
#include "ThresholdSettings.h"

namespace kernel_detail {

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

// The float comparison tree in SSE2 registers: each comparison gives a mask of all ones or
// zeros (false whenever NaN is involved, as the tree wants) and the masks select the
// differences, so no branch is taken on the pixel and no value leaves the float registers.
inline float FloatSaturation(float red, float green, float blue) {
  const __m128 r = _mm_set_ss(red), g = _mm_set_ss(green), b = _mm_set_ss(blue);
  const auto select = [](__m128 mask, __m128 a, __m128 c) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, c));
  };
  const __m128 g_above_b = _mm_cmpgt_ss(g, b);
  const __m128 red_high =
      select(_mm_cmpgt_ss(r, b), select(g_above_b, _mm_sub_ss(r, b), _mm_sub_ss(r, g)),
             _mm_sub_ss(b, g));
  const __m128 red_low =
      select(g_above_b, select(_mm_cmpgt_ss(b, r), _mm_sub_ss(g, r), _mm_sub_ss(g, b)),
             _mm_sub_ss(b, r));
  return _mm_cvtss_f32(select(_mm_cmpgt_ss(r, g), red_high, red_low));
}

// Largest minus smallest channel, by the comparison tree: if red > green, then (red > blue) ?
// ((green > blue) ? red - blue : red - green) : blue - green; otherwise (green > blue) ?
// ((blue > red) ? green - red : green - blue) : blue - red. Without NaN the tree gives exactly
// max - min, which integers compute directly.
template <typename M>
M Saturation(M r, M g, M b) {
  if constexpr (std::is_integral_v<M>) {
    return Max(r, Max(g, b)) - Min(r, Min(g, b));
  } else {
    return FloatSaturation(r, g, b);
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
