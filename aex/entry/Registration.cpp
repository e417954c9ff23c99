// SPDX-License-Identifier: GPL-2.0-or-later
// Registration from the effect's identity.
#include "Registration.h"

#include "../resources/EffectIdentity.h"

namespace qz::entry {
namespace {
// Hands the effect's identity to the host through a single callback, with Text viewing the same
// characters as the unsigned bytes the host's type asks for.
constexpr A_long kReservedInfo = 8;
const A_u_char* Text(const char* text) { return reinterpret_cast<const A_u_char*>(text); }
}  // namespace
}  // namespace qz::entry

PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback,
                                SPBasicSuite*, const A_char*, const A_char*) {
  using namespace qz::resources::identity;
  using qz::entry::kReservedInfo;
  using qz::entry::Text;
  // The kind's top byte is 0x65, below 0x80, so the cast to signed A_long keeps its value.
  return callback(inPtr, Text(kName), Text(kMatchName), Text(kCategory), Text(kEntryPoint),
                  static_cast<A_long>(kKind), kApiMajor, kApiMinor, kReservedInfo,
                  Text(kSupportUrl));
}
