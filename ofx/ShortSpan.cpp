// Short spans: the image layer's 16-bit conversions around the core's 16-bit render.
#include "ShortSpan.h"

#include "../effect/Render.h"
#include "../effect/Scale16.h"

namespace qz::ofx {

void RenderShortSpan(const qz::effect::Values& values, const uint16_t* in, uint16_t* out,
                     int64_t width, uint16_t* scratch) {
  using namespace qz::effect;
  const int64_t samples = 4 * width;
  for (int64_t i = 0; i < samples; ++i) scratch[i] = HostValueOf16(in[i]);
  Render<uint16_t>(values, Order::kRgba, {scratch, 0}, {out, 0}, width, 1);
  for (int64_t i = 0; i < samples; ++i) {
    const uint16_t h = out[i];
    out[i] = h == scratch[i] && IsOddCode(in[i]) ? OddCodeOf(h) : FileValueOf16(h);
  }
}

}  // namespace qz::ofx
