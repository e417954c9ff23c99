// SPDX-License-Identifier: GPL-2.0-or-later
// The module's identity, the effect's description in the compositing host's terms: the PiPL
// resource, the registration call, global setup and the about text all take their names,
// versions and flags from here.
#pragma once

#include <array>
#include <string_view>

#include "../../effect/Description.h"
#include "../../hostapi/aex/PF_Flags.h"
#include "../../support/JoinedText.h"

namespace qz::resources::identity {

namespace parts {
// The menu: the host's localisation key of the group, then the group's name as shown.
inline constexpr std::array<std::string_view, 4> kCategory = {
    "$$$/MediaCore/FiltersAndEffects/Category/", effect::kGroup, "=", effect::kGroup};
inline constexpr std::array<std::string_view, 2> kDescription = {effect::kCopyright,
                                                                 effect::kDescription};
inline constexpr const char* kDescriptionSeparator = "\r\r";
inline constexpr auto kCategoryText =
    support::Joined<support::JoinedLength(kCategory, "") + 1>(kCategory, "");
inline constexpr auto kDescriptionText =
    support::Joined<support::JoinedLength(kDescription, kDescriptionSeparator) + 1>(
        kDescription, kDescriptionSeparator);
}  // namespace parts

inline constexpr const char* kName = effect::kName;
// Projects find the effect by it; it is the effect's name, and would stay if that changed.
inline constexpr const char* kMatchName = effect::kName;
inline constexpr const char* kCategory = parts::kCategoryText.data();
inline constexpr const char* kEntryPoint = "MainEntry";
inline constexpr A_u_long kKind = 0x65464B54;  // 'eFKT': an effect
inline constexpr A_long kApiMajor = 13;        // host API version 13.28
inline constexpr A_long kApiMinor = 28;
inline constexpr const char* kSupportUrl = "https://qz-threshold.example.org/";

inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 8;
inline constexpr A_u_long kVersion = PF_VERSION(kMajorVersion, kMinorVersion, 0, PF_Stage_RELEASE, 0);
inline constexpr A_long kOutFlags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_USE_OUTPUT_EXTENT;
inline constexpr A_long kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING |
                                     PF_OutFlag2_FLOAT_COLOR_AWARE |
                                     PF_OutFlag2_SUPPORTS_SMART_RENDER;

// The about text's parts.
inline constexpr const char* kFamily = "Morvik 1.9.1";
inline constexpr const char* kPlatform = "Win x64";
inline constexpr const char* kDescription = parts::kDescriptionText.data();

static_assert(kVersion == 0x000C0600);
static_assert(kOutFlags == 0x02000040);
static_assert(kOutFlags2 == 0x08001400);

}  // namespace qz::resources::identity

#define EFFECT_MAJOR_VERSION ::qz::resources::identity::kMajorVersion
#define EFFECT_MINOR_VERSION ::qz::resources::identity::kMinorVersion
