// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenFX plug-in's identity: what hosts list, sort and store projects by, the effect's
// description with the identifier and version OpenFX asks for. The identifier and the
// parameters' script names (the description's words) are stable: saved projects refer to them.
#pragma once

#include "../effect/Description.h"
#include "ProductVersion.h"

namespace qz::ofx {

inline constexpr const char* kIdentifier = "com.qzthreshold.Threshold";
inline constexpr unsigned kVersionMajor = version::kMajor;
inline constexpr unsigned kVersionMinor = version::kMinor;
inline constexpr const char* kVersionLabel = version::kText;

}  // namespace qz::ofx
