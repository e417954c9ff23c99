// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the sample frames: one picture at three depths, chosen so that every measure shows
// something. The upper part sweeps the hues across and loses saturation downwards (luminance,
// RGB and saturation each cut it differently); the lower part is a grey ramp; alpha falls off
// towards the corners, where the pixels are fully transparent.
//
//   qz_make_samples FOLDER   writes colours-rgba8.png, colours-rgba16.tif and colours-hdr.exr
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 240, kHeight = 150, kRampTop = 105;

struct Rgba {
  double r, g, b, a;
};

// A fully saturated, fully bright colour of hue h (0 to 1).
Rgba Hue(double h) {
  const auto channel = [h](double offset) {
    const double d = std::fabs(std::fmod(h * 6 + offset, 6.0) - 3);
    return std::clamp(d - 1, 0.0, 1.0);
  };
  return {channel(0), channel(4), channel(2), 1};
}

// A stretch of the picture's values: the colours become offset + gain * c, the grey ramp runs
// from low to high.
struct Range {
  double gain = 1, offset = 0, low = 0, high = 1;
};

Rgba Picture(int x, int y, const Range& range) {
  const double u = (x + 0.5) / kWidth;
  Rgba p;
  if (y < kRampTop) {
    const double saturation = 1 - double(y) / (kRampTop - 1);
    const Rgba hue = Hue(u);
    const auto mix = [&](double c) {
      return range.offset + range.gain * (1 - saturation * (1 - c));
    };
    p = {mix(hue.r), mix(hue.g), mix(hue.b), 1};
  } else {
    const double grey = range.low + (range.high - range.low) * u;
    p = {grey, grey, grey, 1};
  }
  const double dx = (x + 0.5) / kWidth - 0.5, dy = (y + 0.5) / kHeight - 0.5;
  p.a = std::clamp(1.6 - 2.4 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
  return p;
}

// Writes the picture with each value stored as `store` gives it; alpha unassociated.
template <typename T>
bool Write(const std::string& path, const Range& range, T (*store)(double)) {
  std::vector<T> values;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = Picture(x, y, range);
      values.insert(values.end(), {store(p.r), store(p.g), store(p.b), store(p.a)});
    }
  OIIO::ImageSpec header(kWidth, kHeight, 4, OIIO::TypeDescFromC<T>::value());
  header.attribute("oiio:UnassociatedAlpha", 1);
  const auto out = OIIO::ImageOutput::create(path);
  if (out && out->open(path, header) &&
      out->write_image(OIIO::TypeDescFromC<T>::value(), values.data()) && out->close())
    return true;
  std::fprintf(stderr, "qz_make_samples: %s: %s\n", path.c_str(),
               out ? out->geterror().c_str() : OIIO::geterror().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qz_make_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The float sample keeps values outside 0 to 1: colours from -0.5 to 2, greys from -0.5 to 3.
  const bool ok =
      Write<uint8_t>(folder + "/colours-rgba8.png", {},
                     [](double v) { return static_cast<uint8_t>(std::lround(v * 255)); }) &
      Write<uint16_t>(folder + "/colours-rgba16.tif", {},
                      [](double v) { return static_cast<uint16_t>(std::lround(v * 65535)); }) &
      Write<float>(folder + "/colours-hdr.exr", {2.5, -0.5, -0.5, 3.0},
                   [](double v) { return static_cast<float>(v); });
  return ok ? 0 : 1;
}
