// SPDX-License-Identifier: GPL-2.0-or-later
// The describe actions: what the plug-in is and supports (kOfxActionDescribe), and its clips and
// parameters in a context (kOfxImageEffectActionDescribeInContext). Main thread; each throws
// OfxFailure with the host's status when the host refuses a definition or a property, except
// the version, its label and the description, which the standard lets hosts not have.
#pragma once

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

void Describe(OfxImageEffectHandle descriptor);
void DescribeInContext(OfxImageEffectHandle descriptor);

}  // namespace qz::ofx
