// SPDX-License-Identifier: GPL-2.0-or-later
// Render: the whole effect on rows of pixels in memory, for any host. Host adapters turn their
// parameters into Values and their images into Rows; the compositing host's module calls the
// pieces itself, through the host's iterate, copy and blend callbacks, and gives the same frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Values.h"

namespace qz::effect {

// Memory order of one pixel's four samples: the compositing host's ARGB, or OpenFX's and
// frei0r's RGBA.
enum class Order { kArgb, kRgba };

// Rows of pixels: the first row's address and the signed distance in bytes between rows.
template <typename Sample>
struct Rows {
  Sample* data;
  std::ptrdiff_t row_bytes;
};

// Renders width x height pixels of `in` into `out` exactly as the compositing host's module does
// at that depth: Sample is uint8_t (0..255), uint16_t (the host's 16-bit scale 0..32768) or
// float. A blend that CopiesInput copies the input; otherwise each row is thresholded and then,
// for a blend that MixesInput, mixed with the original in the host blend's arithmetic (Blend.h).
// A channel outside 1 to 4 leaves `out` as it was before the blend, as the module does. `in` and
// `out` do not overlap. No allocation, no threads: callers split rows across their own threads.
template <typename Sample>
void Render(const Values& values, Order order, Rows<const Sample> in, Rows<Sample> out,
            int64_t width, int64_t height);

extern template void Render<uint8_t>(const Values&, Order, Rows<const uint8_t>, Rows<uint8_t>,
                                     int64_t, int64_t);
extern template void Render<uint16_t>(const Values&, Order, Rows<const uint16_t>, Rows<uint16_t>,
                                      int64_t, int64_t);
extern template void Render<float>(const Values&, Order, Rows<const float>, Rows<float>, int64_t,
                                   int64_t);

}  // namespace qz::effect
