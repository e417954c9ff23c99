// SPDX-License-Identifier: GPL-2.0-or-later
// The test host's suites, by name and version, as the bytes of their records, and the handle of an effect as the suites take it.
#pragma once

#include <cstddef>
#include <span>

#include "OfxTestHost.h"

namespace qz::ofxhost {

// The suite `name` at `version`, or empty for one the host does not have.
std::span<const std::byte> SuiteNamed(const char* name, int version);

inline OfxImageEffectHandle EffectHandle(HostEffect& effect) {
  return reinterpret_cast<OfxImageEffectHandle>(&effect);
}

}  // namespace qz::ofxhost
