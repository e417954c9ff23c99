// SPDX-License-Identifier: GPL-2.0-or-later
// The frei0r entry points of qz_threshold.so, the module's only exports: the plug-in's
// description, instances, their parameters and their update. No exception leaves them: an
// instance that cannot be made is nullptr, as frei0r hosts expect, and nothing else throws.
#include <new>

#include "../effect/Description.h"
#include "Filter.h"
#include "Frei0rApi.h"
#include "ProductVersion.h"

namespace {

qz::frei0r::Filter* FilterOf(f0r_instance_t instance) {
  return static_cast<qz::frei0r::Filter*>(instance);
}

}  // namespace

int f0r_init() { return 1; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = qz::effect::kName;
  info->author = qz::effect::kVendor;
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = qz::version::kMajor;
  info->minor_version = qz::version::kMinor;
  info->num_params = qz::frei0r::kParamCount;
  info->explanation = qz::effect::kDescription;
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  const f0r_param_info_t* known = qz::frei0r::ParamInfo(param_index);
  if (info != nullptr && known != nullptr) *info = *known;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width == 0 || height == 0) return nullptr;
  try {
    return new qz::frei0r::Filter(width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) { delete FilterOf(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance != nullptr) FilterOf(instance)->parameters().Set(param_index, param);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance != nullptr) FilterOf(instance)->parameters().Get(param_index, param);
}

void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                uint32_t* outframe) {
  if (instance != nullptr && inframe != nullptr && outframe != nullptr)
    FilterOf(instance)->Update(inframe, outframe);
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                 const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  f0r_update(instance, time, inframe1, outframe);
}
