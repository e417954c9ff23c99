// SPDX-License-Identifier: GPL-2.0-or-later
// Short (0..65535) RGBA pixels, as the open hosts hand them, through the effect core, which
// renders 16-bit samples on the compositing host's 0..32768 scale: converted there and back
// exactly as qz-threshold's image library converts a 16-bit file, so a short render equals the
// tool's render of the same codes.
#pragma once

#include <cstdint>

#include "Values.h"

namespace qz::effect {

// Renders `width` pixels of codes at `in` into `out` (not overlapping). Each source code goes
// through HostValueOf16; each result h comes back as FileValueOf16(h), except that a sample the
// effect left at its source's host value keeps the source's own code, exactly as the image layer
// restores odd codes (IsOddCode / OddCodeOf).
// `scratch` holds 4 * width samples, the caller's.
void RenderShortSpan(const Values& values, const uint16_t* in, uint16_t* out,
                     int64_t width, uint16_t* scratch);

}  // namespace qz::effect
