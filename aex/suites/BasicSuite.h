// SPDX-License-Identifier: GPL-2.0-or-later
// The host's basic suite, called with care: whether it can be used at all, and a release for
// destructors that keeps a host's exception out of them (they may run while another is on its
// way out).
#pragma once

#include "../../hostapi/aex/PF_Suites.h"

namespace qz::hostapi {

// Releases `name` at `version` through `basic`; its result is not examined, and an exception it
// throws ends there.
inline void ReleaseSuite(SPBasicSuite* basic, const char* name, A_long version) noexcept {
  try {
    basic->ReleaseSuite(name, version);
  } catch (...) {
  }
}

// Whether the basic suite can hand out and take back suites: a basic suite without either
// function is no basic suite.
inline bool Usable(const SPBasicSuite* basic) {
  return basic != nullptr && basic->AcquireSuite != nullptr && basic->ReleaseSuite != nullptr;
}

}  // namespace qz::hostapi
