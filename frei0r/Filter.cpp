// SPDX-License-Identifier: GPL-2.0-or-later
// The frei0r filter's render: RGBA8888 frames with rows of width * 4 bytes, rendered by the core.
#include "Filter.h"

#include <cstring>
#include <functional>

#include "../effect/Render.h"

namespace qz::frei0r {
namespace {

void RenderRows(const effect::Values& values, const uint8_t* in, uint8_t* out, int64_t width,
                int64_t height) {
  const std::ptrdiff_t row_bytes = width * 4;
  effect::Render<uint8_t>(values, effect::Order::kRgba, {in, row_bytes}, {out, row_bytes}, width,
                          height);
}

}  // namespace

Filter::Filter(unsigned width, unsigned height)
    : width_(width), height_(height), row_(static_cast<size_t>(width) * 4) {}

void Filter::Update(const uint32_t* in, uint32_t* out) {
  const auto* from = reinterpret_cast<const uint8_t*>(in);
  auto* to = reinterpret_cast<uint8_t*>(out);
  const int64_t frame_bytes = width_ * height_ * 4;
  const std::less<const uint8_t*> before;
  if (before(from, to + frame_bytes) && before(to, from + frame_bytes))
    UpdateOverlapping(from, to);
  else
    RenderRows(parameters_.values(), from, to, width_, height_);
}

void Filter::UpdateOverlapping(const uint8_t* in, uint8_t* out) {
  const int64_t row_bytes = width_ * 4;
  // An output that starts past the input overwrites input rows below the one being written:
  // those must be read first, so the rows go from the bottom up.
  const bool upwards = std::less<const uint8_t*>()(in, out);
  for (int64_t i = 0; i < height_; ++i) {
    const int64_t y = upwards ? height_ - 1 - i : i;
    std::memcpy(row_.data(), in + y * row_bytes, static_cast<size_t>(row_bytes));
    RenderRows(parameters_.values(), row_.data(), out + y * row_bytes, width_, 1);
  }
}

}  // namespace qz::frei0r
