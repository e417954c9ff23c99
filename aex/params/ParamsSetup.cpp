// The four parameter definitions and their registration. Every field not set here is zero.
#include "ParamsSetup.h"

#include <cstring>
#include <iterator>

#include "ChannelMode.h"
#include "ParamIndex.h"

namespace qz::params {

namespace {

constexpr const char* kChannelChoices = "Luminance|RGB|Saturation|Alpha";

// Copies `name` into the 32-character name field: at most 31 characters and a zero.
void SetName(PF_ParamDef& def, const char* name) {
  std::strncpy(def.name, name, PF_MAX_EFFECT_PARAM_NAME_LEN);
  def.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
}

// A slider from 0 to 1 with one decimal place.
void DefineUnitSlider(PF_ParamDef& def, const char* name, PF_Fixed dephault, A_short display) {
  SetName(def, name);
  def.param_type = PF_Param_FIX_SLIDER;
  def.u.fd.value = dephault;
  def.u.fd.dephault = dephault;
  def.u.fd.valid_min = 0;
  def.u.fd.valid_max = PF_FIXED_ONE;
  def.u.fd.slider_min = 0;
  def.u.fd.slider_max = PF_FIXED_ONE;
  def.u.fd.precision = 1;
  def.u.fd.display_flags = display;
}

void DefineThreshold(PF_ParamDef& def) {
  DefineUnitSlider(def, "Threshold", 0x8000, PF_ValueDisplayFlag_PIXEL);
}

void DefineChannel(PF_ParamDef& def) {
  SetName(def, "Channel");
  def.param_type = PF_Param_POPUP;
  def.u.pd.value = CHANNEL_LUMINANCE;
  def.u.pd.dephault = CHANNEL_LUMINANCE;
  def.u.pd.num_choices = 4;
  def.u.pd.namesptr = kChannelChoices;
}

// The checkbox's parameter name is empty; its only text is the label beside the box.
void DefineInvert(PF_ParamDef& def) {
  def.param_type = PF_Param_CHECKBOX;
  def.u.bd.value = 0;
  def.u.bd.dephault = 0;
  def.u.bd.nameptr = "Invert";
}

void DefineBlend(PF_ParamDef& def) {
  DefineUnitSlider(def, "Blend w. Original", 0, PF_ValueDisplayFlag_PERCENT);
}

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
