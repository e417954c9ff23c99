// SPDX-License-Identifier: GPL-2.0-or-later
// Host images with padding, either row direction and guard bytes.
#include "HostImage.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace qz::ofxhost {

namespace {
// Keeps an RGBA image in one byte buffer: a guard, the rows with their padding, and a second
// guard. The constructor turns the layout into a signed row step and the offset of pixel (x1, y1).
// Pixel finds every address from those two, so reading, filling and the check of the outside bytes
// need no case for the row direction. That check holds only when given the fill byte the
// constructor had.
constexpr size_t kGuard = 64;
}

const char* DepthName(Depth depth) {
  switch (depth) {
    case Depth::kByte: return kOfxBitDepthByte;
    case Depth::kShort: return kOfxBitDepthShort;
    case Depth::kFloat: return kOfxBitDepthFloat;
  }
  return kOfxBitDepthNone;
}

size_t SampleBytes(Depth depth) {
  return depth == Depth::kByte ? 1 : depth == Depth::kShort ? 2 : 4;
}

HostImage::HostImage(const ImageLayout& layout, uint8_t fill) : layout_(layout) {
  // Ten byte pixels with 8 bytes of padding give 10 * 4 * 1 + 8 = 48.
  const auto stride = static_cast<std::ptrdiff_t>(static_cast<size_t>(width()) * 4 *
                                                  SampleBytes(layout.depth)) +
                      layout.padding_bytes;
  const size_t rows = static_cast<size_t>(height());
  memory_.assign(2 * kGuard + rows * static_cast<size_t>(stride), std::byte{fill});
  row_bytes_ = layout.rows_downward ? -stride : stride;
  // Downward, row y1 lies last in memory: with 3 rows of 48 bytes it starts at 64 + 2 * 48 = 160,
  // and each higher y goes 48 back. Without rows, rows - 1 would wrap, hence the test.
  first_row_ = kGuard + (layout.rows_downward && rows ? (rows - 1) * static_cast<size_t>(stride) : 0);
}

std::byte* HostImage::Pixel(int x, int y) {
  return memory_.data() + first_row_ +
         static_cast<std::ptrdiff_t>(y - layout_.bounds.y1) * row_bytes_ +
         static_cast<std::ptrdiff_t>(x - layout_.bounds.x1) * 4 *
             static_cast<std::ptrdiff_t>(SampleBytes(layout_.depth));
}

const std::byte* HostImage::Pixel(int x, int y) const {
  return const_cast<HostImage*>(this)->Pixel(x, y);
}

std::vector<double> HostImage::Samples(int x, int y) const {
  std::vector<double> out(4);
  const std::byte* p = Pixel(x, y);
  for (size_t c = 0; c < 4; ++c) {
    switch (layout_.depth) {
      case Depth::kByte: out[c] = static_cast<double>(std::to_integer<uint8_t>(p[c])); break;
      case Depth::kShort: {
        uint16_t v;
        // Copied, not read through a cast pointer: an odd padding leaves rows unaligned.
        std::memcpy(&v, p + 2 * c, 2);
        out[c] = v;
        break;
      }
      case Depth::kFloat: {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        out[c] = v;
        break;
      }
    }
  }
  return out;
}

bool HostImage::OutsideUntouched(uint8_t fill) const {
  const size_t pixels = static_cast<size_t>(width()) * 4 * SampleBytes(layout_.depth);
  std::vector<bool> inside(memory_.size(), false);
  for (int y = layout_.bounds.y1; y < layout_.bounds.y2; ++y) {
    const size_t start = static_cast<size_t>(Pixel(layout_.bounds.x1, y) - memory_.data());
    for (size_t i = 0; i < pixels; ++i) inside[start + i] = true;
  }
  for (size_t i = 0; i < memory_.size(); ++i)
    if (!inside[i] && memory_[i] != std::byte{fill}) return false;
  return true;
}

void HostImage::FillRandom(uint32_t seed) {
  std::mt19937 random(seed);
  for (int y = layout_.bounds.y1; y < layout_.bounds.y2; ++y)
    for (int x = layout_.bounds.x1; x < layout_.bounds.x2; ++x) {
      std::byte* p = Pixel(x, y);
      for (size_t c = 0; c < 4; ++c) {
        const auto r = static_cast<uint32_t>(random());
        // The low bits pick the edges and bits 8 and up the ordinary values; r = 8 gives an edge
        // with which = 1, white.
        const bool edge = r % 8 == 0;  // one sample in eight at 0, white or the middle
        const uint32_t which = (r >> 3) % 3;
        switch (layout_.depth) {
          case Depth::kByte: {
            const uint8_t v = edge ? (which == 0 ? 0 : which == 1 ? 255 : 128)
                                   : static_cast<uint8_t>(r >> 8);
            p[c] = std::byte{v};
            break;
          }
          case Depth::kShort: {
            const uint16_t v = edge ? (which == 0 ? 0 : which == 1 ? 65535 : 32768)
                                    : static_cast<uint16_t>(r >> 8);
            std::memcpy(p + 2 * c, &v, 2);
            break;
          }
          case Depth::kFloat: {
            // r >> 8 is at most 16777215, which a float holds exactly, so the quotient runs from 0
            // to 1 inclusive.
            const float v = edge ? (which == 0 ? 0.0f : which == 1 ? 1.0f : 0.5f)
                                 : static_cast<float>(r >> 8) / 16777215.0f;
            std::memcpy(p + 4 * c, &v, 4);
            break;
          }
        }
      }
    }
}

}  // namespace qz::ofxhost
