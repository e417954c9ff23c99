// SPDX-License-Identifier: GPL-2.0-or-later
// The about text, composed within its 256-character buffer.
#include "About.h"

#include <cstdio>
#include <cstring>

#include "../resources/EffectIdentity.h"

namespace qz::entry {

namespace {
constexpr const char* kAboutFormat = "%s\r%s, v%d.%d  (%s)\r%s%s";
constexpr size_t kTextSize = PF_MAX_RETURN_MSG_LEN + 1;
}  // namespace

void About(PF_InData* in_data, PF_OutData* out_data) {
  using namespace resources::identity;
  // The host's sprintf is given no size, so the one argument of unknown length, the existing
  // message, is cut first to the room the rest of the text leaves.
  const int fixed_length = std::snprintf(nullptr, 0, kAboutFormat, kFamily, kName,
                                         EFFECT_MAJOR_VERSION, EFFECT_MINOR_VERSION, kPlatform,
                                         kDescription, "");
  const size_t room = fixed_length < PF_MAX_RETURN_MSG_LEN
                          ? static_cast<size_t>(PF_MAX_RETURN_MSG_LEN - fixed_length)
                          : 0;
  char existing[kTextSize] = {};
  std::memcpy(existing, out_data->return_msg, strnlen(out_data->return_msg, room));

  char text[kTextSize] = {};
  in_data->utils->ansi.sprintf(text, kAboutFormat, kFamily, kName, EFFECT_MAJOR_VERSION,
                               EFFECT_MINOR_VERSION, kPlatform, kDescription, existing);
  in_data->utils->ansi.sprintf(out_data->return_msg, "%s", text);
}

}  // namespace qz::entry
