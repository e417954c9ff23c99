// The OpenFX plug-in's identity, written down once: what hosts list, sort and store projects by.
// The identifier and the parameters' names are stable: projects saved by a host refer to them.
#pragma once

#include "ProductVersion.h"

namespace qz::ofx {

inline constexpr const char* kIdentifier = "com.qzthreshold.Threshold";
inline constexpr unsigned kVersionMajor = version::kMajor;
inline constexpr unsigned kVersionMinor = version::kMinor;
inline constexpr const char* kVersionLabel = version::kText;
inline constexpr const char* kLabel = "QZ Threshold";
inline constexpr const char* kGrouping = "Stylize";
inline constexpr const char* kDescription = "Threshold color values of layer.";

// The parameters' script names (what host scripts and saved projects use) and labels.
inline constexpr const char* kThresholdName = "threshold";
inline constexpr const char* kThresholdLabel = "Threshold";
inline constexpr const char* kChannelName = "channel";
inline constexpr const char* kChannelLabel = "Channel";
inline constexpr const char* kChannelOptions[] = {"Luminance", "RGB", "Saturation", "Alpha"};
inline constexpr const char* kInvertName = "invert";
inline constexpr const char* kInvertLabel = "Invert";
inline constexpr const char* kBlendName = "blend";
inline constexpr const char* kBlendLabel = "Blend w. Original";

}  // namespace qz::ofx
