// SPDX-License-Identifier: GPL-2.0-or-later
// The twelve threshold kernels: four measures (luminance, each of R/G/B, saturation, alpha) at
// three depths. Each is the host's pixel function over the effect core's rule for one pixel:
// refcon is the frame's qz::effect::Thresholds; the input and output pixels are in different
// worlds. Kernels decide without branching on the pixel.
#pragma once

#include "../../effect/Channel.h"
#include "../../effect/PixelKernels.h"
#include "../../effect/Thresholds.h"
#include "../../hostapi/aex/PF_Basic.h"
#include "Depth.h"

namespace qz::render {

// The core's rule for one pixel of this depth, as the host's pixel function.
template <typename Depth, auto kRule>
PF_Err ThresholdKernel(void* refcon, A_long, A_long, typename Depth::Pixel* in,
                       typename Depth::Pixel* out) {
  *out = kRule(*static_cast<const qz::effect::Thresholds*>(refcon), *in);
  return PF_Err_NONE;
}

template <typename Depth>
inline constexpr typename Depth::PixelFunc LuminanceKernel =
    ThresholdKernel<Depth, qz::effect::LuminancePixel<Depth, typename Depth::Pixel>>;
template <typename Depth>
inline constexpr typename Depth::PixelFunc RgbKernel =
    ThresholdKernel<Depth, qz::effect::RgbPixel<Depth, typename Depth::Pixel>>;
template <typename Depth>
inline constexpr typename Depth::PixelFunc SaturationKernel =
    ThresholdKernel<Depth, qz::effect::SaturationPixel<Depth, typename Depth::Pixel>>;
template <typename Depth>
inline constexpr typename Depth::PixelFunc AlphaKernel =
    ThresholdKernel<Depth, qz::effect::AlphaPixel<Depth, typename Depth::Pixel>>;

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

// The kernel of `channel` at this depth, or null for a channel outside 1 to 4.
template <typename Depth>
typename Depth::PixelFunc KernelFor(qz::effect::Channel channel) {
  using qz::effect::Channel;
  constexpr typename Depth::PixelFunc kKernels[] = {
      LuminanceKernel<Depth>,   // Channel::kLuminance
      RgbKernel<Depth>,         // Channel::kRgb
      SaturationKernel<Depth>,  // Channel::kSaturation
      AlphaKernel<Depth>,       // Channel::kAlpha
  };
  static_assert(Channel::kLuminance == Channel{1} && Channel::kAlpha == Channel{4});
  return qz::effect::IsChannel(channel) ? kKernels[static_cast<int32_t>(channel) - 1] : nullptr;
}

}  // namespace qz::render
