// The effect's identity, written down once: the registration call, global setup, the about text
// and the PiPL resource all take their names, versions and flags from here.
#pragma once

#include "../../hostapi/aex/PF_Flags.h"

namespace qz::entry::identity {

inline constexpr const char* kName = "QZ Threshold";
inline constexpr const char* kMatchName = "QZ Threshold";
inline constexpr const char* kCategory = "$$$/MediaCore/FiltersAndEffects/Category/Stylize=Stylize";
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
inline constexpr const char* kDescription =
    "Copyright (c) 2026 Morvik. All rights reserved.\r\r"
    "Threshold color values of layer.";

static_assert(kVersion == 0x000C0600);
static_assert(kOutFlags == 0x02000040);
static_assert(kOutFlags2 == 0x08001400);

}  // namespace qz::entry::identity

#define EFFECT_MAJOR_VERSION identity::kMajorVersion
#define EFFECT_MINOR_VERSION identity::kMinorVersion
