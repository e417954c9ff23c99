// SPDX-License-Identifier: GPL-2.0-or-later
// The four parameter definitions and their registration, from the effect's description. Every
// field not set here is zero.
#include "ParamsSetup.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "../../effect/Description.h"
#include "../../effect/Values.h"
#include "../../support/JoinedText.h"
#include "ParamIndex.h"

namespace qz::params {

namespace {

constexpr auto kChannelLabels = [] {
  std::array<std::string_view, std::size(effect::kChannelNames)> labels{};
  for (size_t i = 0; i < labels.size(); ++i) labels[i] = effect::kChannelNames[i].label;
  return labels;
}();
// The popup's choices, "Luminance|RGB|Saturation|Alpha": the host keeps the pointer.
constexpr auto kChannelChoices =
    support::Joined<support::JoinedLength(kChannelLabels, "|") + 1>(kChannelLabels, "|");

// Copies `name` into the 32-character name field: at most 31 characters and a zero.
void SetName(PF_ParamDef& def, const char* name) {
  std::strncpy(def.name, name, PF_MAX_EFFECT_PARAM_NAME_LEN);
  def.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
}

// A slider with one decimal place, shown as a percentage or as a plain value.
void DefineSlider(PF_ParamDef& def, const effect::SliderParam& param) {
  SetName(def, param.id.name);
  def.param_type = PF_Param_FIX_SLIDER;
  def.u.fd.value = effect::ToFixed(param.default_value);
  def.u.fd.dephault = def.u.fd.value;
  def.u.fd.valid_min = effect::ToFixed(param.valid_min);
  def.u.fd.valid_max = effect::ToFixed(param.valid_max);
  def.u.fd.slider_min = effect::ToFixed(param.slider_min);
  def.u.fd.slider_max = effect::ToFixed(param.slider_max);
  def.u.fd.precision = 1;
  def.u.fd.display_flags = param.percent ? PF_ValueDisplayFlag_PERCENT : PF_ValueDisplayFlag_PIXEL;
}

void DefineThreshold(PF_ParamDef& def) { DefineSlider(def, effect::kThresholdParam); }

void DefineChannel(PF_ParamDef& def) {
  SetName(def, effect::kChannelParam.id.name);
  def.param_type = PF_Param_POPUP;
  def.u.pd.value = static_cast<A_long>(effect::kChannelParam.default_value);
  def.u.pd.dephault = static_cast<A_short>(def.u.pd.value);
  def.u.pd.num_choices = static_cast<A_short>(std::size(effect::kChannelNames));
  def.u.pd.namesptr = kChannelChoices.data();
}

// The checkbox's parameter name is empty; its only text is the label beside the box.
void DefineInvert(PF_ParamDef& def) {
  def.param_type = PF_Param_CHECKBOX;
  def.u.bd.value = effect::kInvertParam.default_value ? 1 : 0;
  def.u.bd.dephault = effect::kInvertParam.default_value ? 1 : 0;
  def.u.bd.nameptr = effect::kInvertParam.id.name;
}

void DefineBlend(PF_ParamDef& def) { DefineSlider(def, effect::kBlendParam); }

// In registration order; a definition's position plus one is its index and identifier.
constexpr void (*kDefinitions[])(PF_ParamDef&) = {DefineThreshold, DefineChannel, DefineInvert,
                                                  DefineBlend};
static_assert(std::size(kDefinitions) == PARAM_COUNT - 1);

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  A_long id = PARAM_THRESHOLD;
  for (const auto define : kDefinitions) {
    PF_ParamDef def{};
    define(def);
    def.uu.id = id++;
    if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
  }
  out_data->num_params = PARAM_COUNT;
  return PF_Err_NONE;
}

}  // namespace qz::params
