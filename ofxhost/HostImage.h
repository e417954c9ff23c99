// SPDX-License-Identifier: GPL-2.0-or-later
// An image the OpenFX test host owns and hands to the plug-in: RGBA pixels of one depth over
// bounds in pixel coordinates, with padding after each row and rows either upwards in memory
// (positive row bytes) or downwards (negative), surrounded by guard bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofxhost {

enum class Depth { kByte, kShort, kFloat };
const char* DepthName(Depth depth);  // kOfxBitDepthByte, ...
size_t SampleBytes(Depth depth);

struct ImageLayout {
  Depth depth = Depth::kFloat;
  OfxRectI bounds{0, 0, 0, 0};
  int padding_bytes = 0;       // after each row
  bool rows_downward = false;  // negative row bytes
};

class HostImage {
 public:
  // Every byte (guards and padding included) filled with `fill`.
  explicit HostImage(const ImageLayout& layout, uint8_t fill = 0xCD);

  const ImageLayout& layout() const { return layout_; }
  int width() const { return layout_.bounds.x2 - layout_.bounds.x1; }
  int height() const { return layout_.bounds.y2 - layout_.bounds.y1; }
  std::ptrdiff_t row_bytes() const { return row_bytes_; }
  // Pixel (x1, y1) of the bounds, as kOfxImagePropData.
  void* data() { return memory_.data() + first_row_; }
  // The first sample of pixel (x, y), in bounds.
  std::byte* Pixel(int x, int y);
  const std::byte* Pixel(int x, int y) const;
  // The samples of pixel (x, y) as doubles, in the image's own units.
  std::vector<double> Samples(int x, int y) const;
  // Every byte outside the pixels (guards, padding): whether each still holds `fill`.
  bool OutsideUntouched(uint8_t fill = 0xCD) const;
  // Fills every pixel from a seeded generator: samples over the depth's range, a few exact
  // edges (0, white, the middle), odd 16-bit codes, and soft alpha.
  void FillRandom(uint32_t seed);
  const std::vector<std::byte>& memory() const { return memory_; }

 private:
  ImageLayout layout_;
  std::ptrdiff_t row_bytes_;
  size_t first_row_;
  std::vector<std::byte> memory_;
};

}  // namespace qz::ofxhost
