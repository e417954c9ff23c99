// SPDX-License-Identifier: GPL-2.0-or-later
// Parameter readers: one checkout and checkin per value.
#include "ParamReaders.h"

namespace qz::params {

namespace {

// The definition of parameter `index` at the current time; zeroed where the host fills nothing.
PF_ParamDef CheckOut(PF_InData* in_data, A_long index) {
  PF_ParamDef def{};
  in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                in_data->time_step, in_data->time_scale, &def);
  return def;
}

void CheckIn(PF_InData* in_data, PF_ParamDef& def) {
  in_data->inter.checkin_param(in_data->effect_ref, &def);
}

}  // namespace

double ReadFixedParam(PF_InData* in_data, A_long index) {
  PF_ParamDef def = CheckOut(in_data, index);
  const PF_Fixed value = def.u.fd.value;
  CheckIn(in_data, def);
  return value / 65536.0;
}

bool ReadCheckboxParam(PF_InData* in_data, A_long index) {
  PF_ParamDef def = CheckOut(in_data, index);
  const A_long value = def.u.bd.value;
  CheckIn(in_data, def);
  return value != 0;
}

A_long ReadPopupParam(PF_InData* in_data, A_long index) {
  PF_ParamDef def = CheckOut(in_data, index);
  const A_long value = def.u.pd.value;
  CheckIn(in_data, def);
  return value;
}

}  // namespace qz::params
