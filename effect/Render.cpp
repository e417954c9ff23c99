// SPDX-License-Identifier: GPL-2.0-or-later
// The whole effect over rows: copy, or threshold then blend, one row at a time so that the blend
// reads the row while it is still in cache.
#include "Render.h"

#include <cstring>
#include <type_traits>

#include "Blend.h"
#include "Levels.h"
#include "RowKernels.h"
#include "Thresholds.h"

namespace qz::effect {

namespace {

// A negative row_bytes walks upwards through memory, so data may point at the last row stored.
template <typename Sample>
Sample* RowAt(Rows<Sample> rows, int64_t y) {
  using Byte = std::conditional_t<std::is_const_v<Sample>, const char, char>;
  return reinterpret_cast<Sample*>(reinterpret_cast<Byte*>(rows.data) + y * rows.row_bytes);
}

}  // namespace

template <typename Sample>
void Render(const Values& values, Order order, Rows<const Sample> in, Rows<Sample> out,
            int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return;
  const int64_t samples = 4 * width;
  if (CopiesInput(values.blend)) {
    // Row by row, because the two images may have different row_bytes; bytes past a row's samples
    // stay untouched.
    for (int64_t y = 0; y < height; ++y)
      std::memcpy(RowAt(out, y), RowAt(in, y), static_cast<size_t>(samples) * sizeof(Sample));
    return;
  }
  using Levels = typename LevelsOf<Sample>::Type;
  // The division undoes the 16.16 form: 0x8000 becomes 0.5, which on a scale of 256 gives 128,
  // before the luminance factor. The luminance flag must match the channel the kernel is picked
  // for.
  const Thresholds s = MakeThresholds(values.threshold / 65536.0, Levels::kScale, values.invert,
                                      values.channel == Channel::kLuminance);
  const RowKernel<Sample> kernel = RowKernelFor<Sample>(values.channel, order == Order::kArgb);
  for (int64_t y = 0; y < height; ++y) {
    const Sample* source = RowAt(in, y);
    Sample* target = RowAt(out, y);
    // With a null kernel the target keeps its old samples, and the blend below still mixes them
    // with the source.
    if (kernel) kernel(s, source, target, width);
    // The target is both an operand and the result, so this must follow the kernel.
    if (MixesInput(values.blend)) BlendRow(target, source, values.blend, target, samples);
  }
}

template void Render<uint8_t>(const Values&, Order, Rows<const uint8_t>, Rows<uint8_t>, int64_t,
                              int64_t);
template void Render<uint16_t>(const Values&, Order, Rows<const uint16_t>, Rows<uint16_t>,
                               int64_t, int64_t);
template void Render<float>(const Values&, Order, Rows<const float>, Rows<float>, int64_t,
                            int64_t);

}  // namespace qz::effect
