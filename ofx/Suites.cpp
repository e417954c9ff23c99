// SPDX-License-Identifier: GPL-2.0-or-later
// The suites fetched at load, and the error message posted through them.
#include "Suites.h"

#include <string>

#include "OfxFailure.h"

namespace qz::ofx {

Suites& TheSuites() {
  static Suites suites;
  return suites;
}

namespace {

// The suite, or null when the host lacks it or leaves null any of `members`, the functions the
// plug-in calls: a suite it cannot call in full is one it does not have.
template <typename Suite, typename... Members>
const Suite* Fetch(const char* name, int version, bool required, Members Suite::*... members) {
  const OfxHost* host = TheSuites().host;
  const auto* suite = static_cast<const Suite*>(
      host && host->fetchSuite ? host->fetchSuite(host->host, name, version) : nullptr);
  if (suite && ((suite->*members != nullptr) && ...)) return suite;
  if (required)
    throw OfxFailure{kOfxStatErrMissingHostFeature,
                     Named(" needs the host's ") + name + " version " +
                         std::to_string(version) +
                         ", which this host does not provide, or provides with a function missing"};
  return nullptr;
}

}  // namespace

void FetchSuites() {
  Suites& s = TheSuites();
  if (!s.host) throw OfxFailure{kOfxStatErrMissingHostFeature, Named(" was given no host")};
  using Property = OfxPropertySuiteV1;
  using Effect = OfxImageEffectSuiteV1;
  using Parameter = OfxParameterSuiteV1;
  using Threads = OfxMultiThreadSuiteV1;
  s.message = Fetch(kOfxMessageSuite, 1, false, &OfxMessageSuiteV1::message);
  s.property = Fetch(kOfxPropertySuite, 1, true, &Property::propSetString, &Property::propSetInt,
                     &Property::propSetIntN, &Property::propSetDouble, &Property::propSetDoubleN,
                     &Property::propGetString, &Property::propGetInt, &Property::propGetIntN,
                     &Property::propGetDouble, &Property::propGetDoubleN,
                     &Property::propGetPointer);
  s.effect = Fetch(kOfxImageEffectSuite, 1, true, &Effect::getPropertySet, &Effect::getParamSet,
                   &Effect::clipDefine, &Effect::clipGetHandle, &Effect::clipGetImage,
                   &Effect::clipReleaseImage);
  s.parameter = Fetch(kOfxParameterSuite, 1, true, &Parameter::paramDefine,
                      &Parameter::paramGetHandle, &Parameter::paramGetValueAtTime);
  s.threads = Fetch(kOfxMultiThreadSuite, 1, false, &Threads::multiThread,
                    &Threads::multiThreadNumCPUs);
}

// The text goes as the format itself, its '%' doubled, with no arguments: some hosts lose the
// arguments of a format (Natron 2.5 shows an empty message for "%s" and the text).
void PostError(const void* effect, const char* text) noexcept {
  const OfxMessageSuiteV1* suite = TheSuites().message;
  if (!suite) return;
  try {
    std::string format;
    for (const char* c = text; *c; ++c) format += *c == '%' ? "%%" : std::string(1, *c);
    suite->message(const_cast<void*>(effect), kOfxMessageError, nullptr, format.c_str());
  } catch (...) {
    suite->message(const_cast<void*>(effect), kOfxMessageError, nullptr, kFailedText.data());
  }
}

}  // namespace qz::ofx
