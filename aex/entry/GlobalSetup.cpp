// SPDX-License-Identifier: GPL-2.0-or-later
// Version and capability flags, from the effect's identity.
#include "GlobalSetup.h"

#include "../resources/EffectIdentity.h"

namespace qz::entry {

void GlobalSetup(PF_OutData* out_data) {
  out_data->my_version = resources::identity::kVersion;
  out_data->out_flags |= resources::identity::kOutFlags;
  out_data->out_flags2 |= resources::identity::kOutFlags2;
}

}  // namespace qz::entry
