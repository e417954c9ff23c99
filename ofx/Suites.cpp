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

template <typename Suite>
const Suite* Fetch(const char* name, int version, bool required) {
  const OfxHost* host = TheSuites().host;
  const void* suite = host && host->fetchSuite ? host->fetchSuite(host->host, name, version) : nullptr;
  if (!suite && required)
    throw OfxFailure{kOfxStatErrMissingHostFeature,
                     std::string("QZ Threshold needs the host's ") + name + " version " +
                         std::to_string(version) + ", which this host does not provide"};
  return static_cast<const Suite*>(suite);
}

}  // namespace

void FetchSuites() {
  Suites& s = TheSuites();
  if (!s.host) throw OfxFailure{kOfxStatErrMissingHostFeature, "QZ Threshold was given no host"};
  s.message = Fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1, false);
  s.property = Fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1, true);
  s.effect = Fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1, true);
  s.parameter = Fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1, true);
  s.threads = Fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1, false);
}

// The text goes as the format itself, its '%' doubled, with no arguments: some hosts lose the
// arguments of a format (Natron 2.5 shows an empty message for "%s" and the text).
void PostError(const void* effect, const char* text) noexcept {
  const OfxMessageSuiteV1* suite = TheSuites().message;
  if (!suite || !suite->message) return;
  try {
    std::string format;
    for (const char* c = text; *c; ++c) format += *c == '%' ? "%%" : std::string(1, *c);
    suite->message(const_cast<void*>(effect), kOfxMessageError, nullptr, format.c_str());
  } catch (...) {
    suite->message(const_cast<void*>(effect), kOfxMessageError, nullptr, "QZ Threshold failed");
  }
}

}  // namespace qz::ofx
