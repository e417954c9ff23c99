// SPDX-License-Identifier: GPL-2.0-or-later
// The host and the suites the plug-in uses, fetched once at load. Set on the host's main thread
// before any other action, then only read, from any thread.
#pragma once

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

struct Suites {
  OfxHost* host = nullptr;
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMultiThreadSuiteV1* threads = nullptr;  // optional: renders on the calling thread
  const OfxMessageSuiteV1* message = nullptr;      // optional: failures only return a status
};

// The suites of this binary's host.
Suites& TheSuites();

// Fetches every suite; throws OfxFailure kOfxStatErrMissingHostFeature naming the first
// required suite the host lacks (the property, image effect and parameter suites). A suite in
// which a function the plug-in calls is null counts as lacking.
void FetchSuites();

// Posts `text` as an error about `effect` (may be null) when the host has a message suite.
void PostError(const void* effect, const char* text) noexcept;

}  // namespace qz::ofx
