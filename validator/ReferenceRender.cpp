// SPDX-License-Identifier: GPL-2.0-or-later
// The reference frame, from a plain model of the threshold rule apart from the plug-in's code.
#include "ReferenceRender.h"

#include <cmath>
#include <cstdint>

namespace qz::validator {

namespace {

// What a depth's model needs: its thresholds from the parameter, the two output values, and
// whether a measure is below.
struct Int8 {
  using Pixel = PF_Pixel8;
  using Value = A_u_char;
  // A threshold of 1.0 becomes 256, one above white, so even a white measure counts as below it.
  static constexpr double kScale = 256;
  static constexpr Value kWhite = 255;
};
struct Int16 {
  using Pixel = PF_Pixel16;
  using Value = A_u_short;
  // As at 8 bits, 1.0 lands one above white: 32769 against 32768.
  static constexpr double kScale = 32769;
  static constexpr Value kWhite = 32768;
};

// Keeps the low 32 bits, so a result past the int32_t range wraps around: 2^31 becomes -2^31.
int32_t Wrapping(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Largest minus smallest channel, found by comparisons alone: (200, 50, 100) takes r - g = 150.
// For floats the order of the tests matters: a NaN in g fails both tests on it and leaves b - r.
template <typename M>
M Saturation(M r, M g, M b) {
  if (r > g) return r > b ? (g > b ? r - b : r - g) : b - g;
  return g > b ? (b > r ? g - r : g - b) : b - r;
}

template <typename D>
struct IntegerModel {
  using Pixel = typename D::Pixel;
  int32_t threshold;
  typename D::Value low, high;

  IntegerModel(const FrameParams& p) {
    const double t = p.threshold / 65536.0;
    // Rounds half up: 0x8000 is 0.5, which gives 128 at 8 bits and 16385 at 16 bits.
    threshold = static_cast<int32_t>(std::floor(t * D::kScale + 0.5));
    // The luminance weights 117, 204 and 64 add up to 385, so the threshold is scaled up instead
    // of dividing the measure. At 8 bits 128 becomes 49280: grey 128 reaches it exactly and is
    // high, grey 127 gives 48895 and is low.
    if (p.channel == 1) threshold = Wrapping(int64_t(threshold) * 385);
    // Invert swaps the two outputs, not the comparison, so a measure equal to the threshold still
    // takes high.
    low = p.invert ? D::kWhite : 0;
    high = p.invert ? 0 : D::kWhite;
  }
  typename D::Value Level(int32_t m) const {
    // The sign is taken after wrapping to 32 bits, so this differs from m < threshold once the
    // difference overflows.
    return Wrapping(int64_t(m) - threshold) < 0 ? low : high;
  }
  // Starts from the input pixel, so channels 1 to 3 keep the input's alpha and channel 4 keeps its
  // colours.
  Pixel Threshold(const Pixel& in, A_long channel) const {
    Pixel out = in;
    const int32_t r = in.red, g = in.green, b = in.blue;
    switch (channel) {
      case 1: out.red = out.green = out.blue = Level(117 * r + 204 * g + 64 * b); break;
      case 2:
        out.red = Level(r);
        out.green = Level(g);
        out.blue = Level(b);
        break;
      case 3: out.red = out.green = out.blue = Level(Saturation(r, g, b)); break;
      case 4: out.alpha = Level(in.alpha); break;
    }
    return out;
  }
  static typename D::Value Mix(typename D::Value a, typename D::Value b, A_long r) {
    // r is b's share in 65536ths, and 32768 rounds to nearest. Mixing 255 with 0 at 0x8000 gives
    // 8388608 >> 16 = 128. The products need 64 bits, since 32768 * 65536 is already 2^31.
    const int64_t mixed = (int64_t(a) * (65536 - r) + int64_t(b) * r + 32768) >> 16;
    return static_cast<typename D::Value>(mixed);
  }
};

struct FloatModel {
  using Pixel = PF_PixelFloat;
  float threshold, low, high;

  FloatModel(const FrameParams& p) {
    // The factor is 32769 / 32768, so 1.0 lies just above white here too.
    threshold = static_cast<float>(p.threshold / 65536.0 * 1.000030517578125);
    if (p.channel == 1) threshold = threshold * 385.0f;
    low = p.invert ? 1.0f : 0.0f;
    high = p.invert ? 0.0f : 1.0f;
  }
  // NaN is never below.
  float Level(float m) const { return m - threshold < 0.0f ? low : high; }
  float ChannelLevel(float c) const { return threshold > c ? low : high; }
  Pixel Threshold(const Pixel& in, A_long channel) const {
    Pixel out = in;
    switch (channel) {
      case 1:
        // Float sums depend on their order, so green, red, then blue must stay as written.
        out.red = out.green = out.blue =
            Level((in.green * 204.0f + in.red * 117.0f) + in.blue * 64.0f);
        break;
      case 2:
        out.red = ChannelLevel(in.red);
        out.green = ChannelLevel(in.green);
        out.blue = ChannelLevel(in.blue);
        break;
      case 3: out.red = out.green = out.blue = Level(Saturation(in.red, in.green, in.blue)); break;
      case 4: out.alpha = Level(in.alpha); break;
    }
    return out;
  }
  static float Mix(float a, float b, A_long r) {
    // Nothing is clamped, and an infinite a with a finite b gives NaN.
    return a + (b - a) * (static_cast<float>(r) / 65536.0f);
  }
};

template <typename Model>
void Render(const minihost::World& input, minihost::World& output, const FrameParams& p) {
  using Pixel = typename Model::Pixel;
  const Model model(p);
  const PF_LRect& e = output.get()->extent_hint;
  for (A_long y = 0; y < output.height(); ++y)
    for (A_long x = 0; x < output.width(); ++x) {
      // The input is read at the output's coordinates, so it must cover the output's whole size,
      // not just the extent.
      const Pixel& in = input.At<Pixel>(x, y);
      Pixel& out = output.At<Pixel>(x, y);
      const bool inside = x >= e.left && x < e.right && y >= e.top && y < e.bottom;
      // A full blend copies the input outside the extent as well, and no threshold is applied.
      if (p.blend > 0xFFFE) {
        out = in;
        continue;
      }
      // Other pixels keep what the output held before, and the blend below still mixes that with
      // the input.
      if (inside && p.channel >= 1 && p.channel <= 4) out = model.Threshold(in, p.channel);
      // A zero blend must skip the mix: for an infinite float, b - a times zero would turn the
      // pixel into NaN.
      if (p.blend > 0) {
        out.alpha = Model::Mix(out.alpha, in.alpha, p.blend);
        out.red = Model::Mix(out.red, in.red, p.blend);
        out.green = Model::Mix(out.green, in.green, p.blend);
        out.blue = Model::Mix(out.blue, in.blue, p.blend);
      }
    }
}

}  // namespace

void ReferenceRender(const minihost::World& input, minihost::World& output, const FrameParams& p) {
  // The output's format picks the pixel type for both worlds, so the input must have the same
  // format.
  switch (output.format()) {
    case PF_PixelFormat_ARGB32: return Render<IntegerModel<Int8>>(input, output, p);
    case PF_PixelFormat_ARGB64: return Render<IntegerModel<Int16>>(input, output, p);
    default: return Render<FloatModel>(input, output, p);
  }
}

}  // namespace qz::validator
