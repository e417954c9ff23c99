// The test host's image effect, parameter, multi-thread and message suites, by name and
// version, and the handle of an effect as the suites take it.
#pragma once

#include "OfxTestHost.h"

namespace ofxhost {

// The suite `name` at `version`, or null for one the host does not have.
const void* SuiteNamed(const char* name, int version);

inline OfxImageEffectHandle EffectHandle(HostEffect& effect) {
  return reinterpret_cast<OfxImageEffectHandle>(&effect);
}

}  // namespace ofxhost
