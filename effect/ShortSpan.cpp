// SPDX-License-Identifier: GPL-2.0-or-later
// Short spans: the image library's 16-bit conversions around the core's 16-bit render, in loops
// that the compiler vectorizes.
#include "ShortSpan.h"

#include <algorithm>

#include "Render.h"
#include "../support/Scale16.h"

namespace qz::effect {

namespace {

void ToHostValues(const uint16_t* __restrict codes, uint16_t* __restrict host, int64_t samples) {
  for (int64_t i = 0; i < samples; ++i) host[i] = qz::support::HostValueOf16(codes[i]);
}

// The image library writes h == HostValueOf16(code) && IsOddCode(code) ? OddCodeOf(h) :
// FileValueOf16(h). A host value has at most two codes, so where h is the source's own host
// value both branches give the source's code back: the same rule, with no branch per sample.
void ToCodes(const uint16_t* __restrict codes, const uint16_t* __restrict host,
             uint16_t* __restrict result, int64_t samples) {
  for (int64_t i = 0; i < samples; ++i) {
    const uint16_t h = result[i], code = codes[i];  // both read always: the loop vectorizes
    result[i] = h == host[i] ? code : qz::support::FileValueOf16(h);
  }
}

}  // namespace

void RenderShortSpan(const Values& values, const uint16_t* in, uint16_t* out, int64_t width,
                     uint16_t* scratch) {
  // A few hundred pixels at a time, so that the converted source, the result and the codes
  // stay in the first-level cache between the three passes.
  constexpr int64_t kChunk = 256;
  for (int64_t first = 0; first < width; first += kChunk) {
    const int64_t pixels = std::min(kChunk, width - first);
    ToHostValues(in + 4 * first, scratch, 4 * pixels);
    Render<uint16_t>(values, Order::kRgba, {scratch, 0}, {out + 4 * first, 0}, pixels, 1);
    ToCodes(in + 4 * first, scratch, out + 4 * first, 4 * pixels);
  }
}

}  // namespace qz::effect
