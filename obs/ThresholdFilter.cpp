// SPDX-License-Identifier: GPL-2.0-or-later
// The OBS Studio filter: its four controls, and each frame drawn through threshold.effect with
// the uniforms the effect core's 8-bit thresholds give, so that a frame equals qz-threshold's.
#include "ThresholdFilter.h"

#include <cstdint>
#include <new>

#include "../effect/Description.h"
#include "../effect/Thresholds.h"
#include "../effect/Values.h"

namespace qz::obs {
namespace {

// The settings' keys, the parameters' words; the blend is kept as a percentage, as OBS's own
// filters keep a mix.
constexpr const char* kThreshold = effect::kThresholdParam.id.word;
constexpr const char* kChannel = effect::kChannelParam.id.word;
constexpr const char* kInvert = effect::kInvertParam.id.word;
constexpr const char* kBlend = effect::kBlendParam.id.word;

// One instance of the filter. It owns the effect, while the source belongs to OBS and the
// parameter handles belong to the effect. Update writes the values and Render reads them. Create
// fills the fields by position, so their order matters.
struct Filter {
  obs_source_t* source;
  gs_effect_t* effect;
  gs_eparam_t* channel;
  gs_eparam_t* threshold;
  gs_eparam_t* below_level;
  gs_eparam_t* ratio;
  effect::Values values;
};

const char* Name(void*) { return obs_module_text(effect::kName); }

// Turns the settings into the core's fixed-point values. The blend is divided by 100 first: 50
// percent becomes 0.5, which is 32768 in 16.16.
void Update(void* data, obs_data_t* settings) {
  effect::Values& values = static_cast<Filter*>(data)->values;
  values.threshold = effect::ToFixed(obs_data_get_double(settings, kThreshold));
  values.channel = static_cast<effect::Channel>(obs_data_get_int(settings, kChannel));
  values.invert = obs_data_get_bool(settings, kInvert);
  values.blend = effect::ToFixed(obs_data_get_double(settings, kBlend) / 100.0);
}

// Loads the shader and looks up its parameters once, so Render need not search by name. Calls that
// create or destroy graphics objects must run between entering and leaving the graphics context.
void* Create(obs_data_t* settings, obs_source_t* source) {
  char* path = obs_module_file("threshold.effect");
  obs_enter_graphics();
  gs_effect_t* effect = gs_effect_create_from_file(path, nullptr);
  obs_leave_graphics();
  // OBS allocated the path, so its own bfree releases it, whether or not the effect loaded.
  bfree(path);
  if (effect == nullptr) {
    blog(LOG_ERROR, "%s: threshold.effect could not be loaded from the module's data",
         effect::kName);
    // A null result is how a source's create callback reports failure to OBS.
    return nullptr;
  }
  // The nothrow form keeps an allocation failure from throwing through OBS's C code.
  auto* filter = new (std::nothrow) Filter{source,
                                           effect,
                                           gs_effect_get_param_by_name(effect, "channel"),
                                           gs_effect_get_param_by_name(effect, "threshold"),
                                           gs_effect_get_param_by_name(effect, "below_level"),
                                           gs_effect_get_param_by_name(effect, "ratio"),
                                           {}};
  // Applies the saved settings at once, so the first frame does not draw with zeroed values.
  if (filter != nullptr) Update(filter, settings);
  return filter;
}

// The effect must go while the graphics context is held, and its parameter handles go with it. The
// source is not released, as the filter holds no reference of its own.
void Destroy(void* data) {
  auto* filter = static_cast<Filter*>(data);
  obs_enter_graphics();
  gs_effect_destroy(filter->effect);
  obs_leave_graphics();
  delete filter;
}

// These apply only to keys the user has not set. The blend is scaled by 100 to match the
// percentage that Update divides again.
void Defaults(obs_data_t* settings) {
  obs_data_set_default_double(settings, kThreshold, effect::kThresholdParam.default_value);
  obs_data_set_default_int(settings, kChannel,
                           static_cast<int>(effect::kChannelParam.default_value));
  obs_data_set_default_bool(settings, kInvert, effect::kInvertParam.default_value);
  obs_data_set_default_double(settings, kBlend, 100.0 * effect::kBlendParam.default_value);
}

// Builds the settings panel under the same keys that Update reads. Labels pass through
// obs_module_text, which looks them up in the module's locale.
obs_properties_t* Properties(void*) {
  using effect::kBlendParam, effect::kThresholdParam;
  obs_properties_t* properties = obs_properties_create();
  obs_properties_add_float_slider(properties, kThreshold, obs_module_text(kThresholdParam.id.name),
                                  kThresholdParam.slider_min, kThresholdParam.slider_max, 0.001);
  obs_property_t* channel = obs_properties_add_list(
      properties, kChannel, obs_module_text(effect::kChannelParam.id.name), OBS_COMBO_TYPE_LIST,
      OBS_COMBO_FORMAT_INT);
  // Each item carries its channel's number, which Update casts straight back, so the order of the
  // list does not matter.
  for (const effect::ChannelName& name : effect::kChannelNames)
    obs_property_list_add_int(channel, obs_module_text(name.label),
                              static_cast<int>(name.channel));
  obs_properties_add_bool(properties, kInvert, obs_module_text(effect::kInvertParam.id.name));
  // The limits are scaled to percent like the stored value: a slider_max of 1 would show as 100.
  obs_property_t* blend = obs_properties_add_float_slider(
      properties, kBlend, obs_module_text(kBlendParam.id.name), 100.0 * kBlendParam.slider_min,
      100.0 * kBlendParam.slider_max, 0.1);
  obs_property_float_set_suffix(blend, "%");
  return properties;
}

// The uniforms of threshold.effect from the core's 8-bit thresholds, so that the integer
// threshold (times 385 for luminance) is exactly the kernels'.
void Render(void* data, gs_effect_t*) {
  const auto* filter = static_cast<Filter*>(data);
  const effect::Values& values = filter->values;
  // A full blend is the original, as the core copies it.
  if (effect::CopiesInput(values.blend)) {
    // Draws the source unfiltered. This must happen before process_filter_begin, which would
    // otherwise need its matching end.
    obs_source_skip_video_filter(filter->source);
    return;
  }
  // On false there is nothing to draw and process_filter_end must not be called. GS_RGBA holds 8
  // bits a channel, which matches the kScale8 thresholds below.
  if (!obs_source_process_filter_begin(filter->source, GS_RGBA, OBS_ALLOW_DIRECT_RENDERING))
    return;
  // The stored threshold is 16.16, so 32768 goes in as 0.5. The luminance flag selects the
  // weighted scale.
  const effect::Thresholds thresholds =
      effect::MakeThresholds(values.threshold / 65536.0, effect::kScale8, values.invert,
                             values.channel == effect::Channel::kLuminance);
  gs_effect_set_int(filter->channel, static_cast<int>(values.channel));
  gs_effect_set_float(filter->threshold, static_cast<float>(thresholds.threshold));
  // The level for samples below the threshold, on the 0 to 255 scale: black normally, white when
  // inverted.
  gs_effect_set_float(filter->below_level, values.invert ? 255.0f : 0.0f);
  // Passed as the raw fixed-point number, not divided by 65536 as the threshold is above.
  gs_effect_set_float(filter->ratio, static_cast<float>(values.blend));
  // Samples as stored, with no sRGB conversion on the way in or out.
  const bool srgb = gs_framebuffer_srgb_enabled();
  gs_enable_framebuffer_srgb(false);
  // This call does the drawing, so the uniforms and the sRGB state must be set before it. Zero
  // width and height mean the source's own size.
  obs_source_process_filter_end(filter->source, filter->effect, 0, 0);
  // The sRGB switch is shared graphics state; without restoring it, whatever OBS draws next would
  // inherit this filter's setting.
  gs_enable_framebuffer_srgb(srgb);
}

// Starts from a zeroed struct, so callbacks not set here stay null and OBS treats them as absent.
obs_source_info MakeInfo() {
  obs_source_info info{};
  // OBS saves this id in scene collections, so changing it would cut existing filters off from
  // their settings.
  info.id = "qz_threshold_filter";
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = Name;
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  info.get_defaults = Defaults;
  info.get_properties = Properties;
  info.video_render = Render;
  return info;
}

}  // namespace

// Built once at the first call and kept until the program ends, so the address given to
// obs_register_source stays valid.
const obs_source_info& ThresholdFilterInfo() {
  static const obs_source_info info = MakeInfo();
  return info;
}

}  // namespace qz::obs
