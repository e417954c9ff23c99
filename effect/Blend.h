// The mix of a rendered sample `a` with the original `b` at ratio r (16.16, 0 to 0x10000), in
// exactly the arithmetic of the host's blend callback, so that hosts without one give the same
// frames: integers (a*(65536-r) + b*r + 32768) >> 16, float a + (b-a)*(r/65536).
#pragma once

#include <cstdint>
#include <type_traits>

namespace qz::effect {

template <typename Sample>
Sample BlendSample(Sample a, Sample b, int32_t r) {
  if constexpr (std::is_floating_point_v<Sample>) {
    return a + (b - a) * (static_cast<float>(r) / 65536.0f);
  } else {
    const int64_t mixed = (int64_t{a} * (65536 - int64_t{r}) + int64_t{b} * r + 32768) >> 16;
    return static_cast<Sample>(mixed);
  }
}

// BlendSample over `count` samples of a row: out[i] = BlendSample(a[i], b[i], r). `out` may be
// `a`.
template <typename Sample>
void BlendRow(const Sample* a, const Sample* b, int32_t r, Sample* out, int64_t count) {
  for (int64_t i = 0; i < count; ++i) out[i] = BlendSample(a[i], b[i], r);
}

}  // namespace qz::effect
