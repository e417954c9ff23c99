// SPDX-License-Identifier: GPL-2.0-or-later
// IterateWithSuite: has the host's iterate suite of a depth apply a kernel to an area.
#pragma once

#include "../suites/SuiteHolder.h"
#include "../../hostapi/aex/PF_InOut.h"
#include "Depth.h"

namespace qz::render {

// Acquires the depth's iterate suite v1 in a scope of its own, calls its iterate with every
// argument unchanged and releases the suite. Returns iterate's result unchanged; throws
// HostError{PF_Err_BAD_CALLBACK_PARAM} when the suite is missing or has no iterate.
template <typename Depth>
PF_Err IterateWithSuite(PF_InData* in_data, A_long progress_base, A_long progress_final,
                        PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                        typename Depth::PixelFunc kernel, PF_EffectWorld* dst) {
  hostapi::SuiteHolder suites(in_data->pica_basicP);
  const auto* suite = suites.Acquire(Depth::kIterateSuiteName, kPFIterateSuiteVersion1,
                                     &Depth::IterateSuite::iterate);
  return suite->iterate(in_data, progress_base, progress_final, src, area, refcon, kernel, dst);
}

}  // namespace qz::render
