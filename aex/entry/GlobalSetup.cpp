// Version and capability flags, from the effect's identity.
#include "GlobalSetup.h"

#include "EffectIdentity.h"

namespace qz::entry {

void GlobalSetup(PF_OutData* out_data) {
  out_data->my_version = identity::kVersion;
  out_data->out_flags |= identity::kOutFlags;
  out_data->out_flags2 |= identity::kOutFlags2;
}

}  // namespace qz::entry
