// SPDX-License-Identifier: GPL-2.0-or-later
// The exception that carries an OpenFX status and the message for the user out of an action;
// the main entry posts the message and returns the status. The messages, which begin with the
// effect's name; and the statuses' names.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "../effect/Description.h"
#include "../hostapi/ofx/OfxCore.h"
#include "../support/JoinedText.h"

namespace qz::ofx {

struct OfxFailure {
  OfxStatus status;
  std::string message;
};

// `rest` after the effect's name: Named(": the host gave no image") for the user to read.
inline std::string Named(std::string_view rest) {
  return std::string(qz::effect::kName).append(rest);
}

// The messages posted when no other can be made, fixed at compile time: posting them allocates
// nothing.
inline constexpr std::array<std::string_view, 2> kFailedParts = {qz::effect::kName, " failed"};
inline constexpr auto kFailedText =
    support::Joined<support::JoinedLength(kFailedParts, "") + 1>(kFailedParts, "");
inline constexpr std::array<std::string_view, 2> kOutOfMemoryParts = {qz::effect::kName,
                                                                      " ran out of memory"};
inline constexpr auto kOutOfMemoryText =
    support::Joined<support::JoinedLength(kOutOfMemoryParts, "") + 1>(kOutOfMemoryParts, "");

// "kOfxStatErrMemory" for 8, "[unknown]" for a value not above.
constexpr const char* StatusName(OfxStatus status) {
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat: return "kOfxStatErrImageFormat";
    default: return "[unknown]";
  }
}

}  // namespace qz::ofx
