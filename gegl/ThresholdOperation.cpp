// SPDX-License-Identifier: GPL-2.0-or-later
// The GEGL operation qz:threshold: a point filter over the effect core, with the effect's four
// controls as properties, run on the input's own samples (8-bit, 16-bit or float R'G'B'A) so that
// a frame equals qz-threshold's render of the same file.
#include <gegl-plugin.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "../effect/Description.h"
#include "../effect/Render.h"
#include "../effect/ShortSpan.h"
#include "../effect/Values.h"

namespace qz::gegl {
namespace {

enum Property { kThreshold = 1, kChannel, kInvert, kBlend };

struct ThresholdOperation {
  GeglOperationPointFilter parent;
  double threshold;
  int channel;
  gboolean invert;
  double blend;
};

struct ThresholdOperationClass {
  GeglOperationPointFilterClass parent;
};

GType channel_type = 0;  // registered with the operation, before its class is made

ThresholdOperation* Of(gpointer object) { return static_cast<ThresholdOperation*>(object); }

// The properties as the core takes them.
effect::Values ValuesOf(const ThresholdOperation& op) {
  effect::Values values;
  values.threshold = effect::ToFixed(op.threshold);
  values.channel = static_cast<effect::Channel>(op.channel);
  values.invert = op.invert != FALSE;
  values.blend = effect::ToFixed(op.blend);
  return values;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  ThresholdOperation& op = *Of(object);
  switch (id) {
    case kThreshold: op.threshold = g_value_get_double(value); break;
    case kChannel: op.channel = g_value_get_enum(value); break;
    case kInvert: op.invert = g_value_get_boolean(value); break;
    case kBlend: op.blend = g_value_get_double(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  const ThresholdOperation& op = *Of(object);
  switch (id) {
    case kThreshold: g_value_set_double(value, op.threshold); break;
    case kChannel: g_value_set_enum(value, op.channel); break;
    case kInvert: g_value_set_boolean(value, op.invert); break;
    case kBlend: g_value_set_double(value, op.blend); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

// The input's own sample type, so that nothing is converted on the way: 8-bit and 16-bit files
// render at their depth, anything else in float.
void Prepare(GeglOperation* operation) {
  const Babl* source = gegl_operation_get_source_format(operation, "input");
  const Babl* type = source ? babl_format_get_type(source, 0) : nullptr;
  const char* format = type == babl_type("u8")    ? "R'G'B'A u8"
                       : type == babl_type("u16") ? "R'G'B'A u16"
                                                  : "R'G'B'A float";
  gegl_operation_set_format(operation, "input", babl_format(format));
  gegl_operation_set_format(operation, "output", babl_format(format));
}

// One span of `pixels` RGBA pixels. GEGL may hand the same buffer as input and output; the core
// reads its input after writing for the blend, so such a span renders from a copy.
template <typename Sample>
void RenderSpan(const effect::Values& values, const Sample* in, Sample* out, int64_t pixels) {
  std::vector<Sample> copy;
  if (in == out) {
    copy.assign(in, in + 4 * pixels);
    in = copy.data();
  }
  if constexpr (std::is_same_v<Sample, uint16_t>) {
    std::vector<uint16_t> scratch(static_cast<size_t>(4 * pixels));
    effect::RenderShortSpan(values, in, out, pixels, scratch.data());
  } else {
    effect::Render<Sample>(values, effect::Order::kRgba, {in, 0}, {out, 0}, pixels, 1);
  }
}

gboolean Process(GeglOperation* operation, void* in, void* out, glong pixels,
                 const GeglRectangle*, gint) {
  const effect::Values values = ValuesOf(*Of(operation));
  const Babl* type = babl_format_get_type(gegl_operation_get_format(operation, "output"), 0);
  if (type == babl_type("u8"))
    RenderSpan(values, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out), pixels);
  else if (type == babl_type("u16"))
    RenderSpan(values, static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), pixels);
  else
    RenderSpan(values, static_cast<const float*>(in), static_cast<float*>(out), pixels);
  return TRUE;
}

void InitInstance(GTypeInstance* instance, gpointer) {
  ThresholdOperation& op = *Of(instance);
  op.threshold = effect::kThresholdParam.default_value;
  op.channel = static_cast<int>(effect::kChannelParam.default_value);
  op.invert = effect::kInvertParam.default_value;
  op.blend = effect::kBlendParam.default_value;
}

GParamSpec* SliderSpec(const effect::SliderParam& param, const char* blurb, GParamFlags flags) {
  return g_param_spec_double(param.id.word, param.id.name, blurb, param.valid_min,
                             param.valid_max, param.default_value, flags);
}

void InitClass(gpointer klass, gpointer) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
  g_object_class_install_property(
      object_class, kThreshold,
      SliderSpec(effect::kThresholdParam, "The level compared with each pixel's measure", flags));
  g_object_class_install_property(
      object_class, kChannel,
      g_param_spec_enum(effect::kChannelParam.id.word, effect::kChannelParam.id.name,
                        "The measure compared", channel_type,
                        static_cast<int>(effect::kChannelParam.default_value), flags));
  g_object_class_install_property(
      object_class, kInvert,
      g_param_spec_boolean(effect::kInvertParam.id.word, effect::kInvertParam.id.name,
                           "Swap the two values the threshold gives",
                           effect::kInvertParam.default_value, flags));
  g_object_class_install_property(
      object_class, kBlend,
      SliderSpec(effect::kBlendParam, "How much of the original is mixed back", flags));

  auto* operation_class = GEGL_OPERATION_CLASS(klass);
  operation_class->prepare = Prepare;
  operation_class->opencl_support = FALSE;
  GEGL_OPERATION_POINT_FILTER_CLASS(klass)->process = Process;
  gegl_operation_class_set_keys(operation_class, "name", "qz:threshold", "title", effect::kName,
                                "categories", "color", "description", effect::kDescription,
                                nullptr);
}

const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

}  // namespace
}  // namespace qz::gegl

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) {
  return &qz::gegl::kModuleInfo;
}

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
  using namespace qz::gegl;
  // The channel's values, in the effect's order from 1, labelled as the other hosts label them
  // and named by the words the tool takes.
  static GEnumValue channels[std::size(qz::effect::kChannelNames) + 1] = {};
  for (size_t i = 0; i < std::size(qz::effect::kChannelNames); ++i) {
    const qz::effect::ChannelName& name = qz::effect::kChannelNames[i];
    channels[i] = {static_cast<int>(name.channel), name.label, name.word};
  }
  channel_type = g_type_module_register_enum(module, "QzThresholdChannel", channels);
  const GTypeInfo info = {sizeof(ThresholdOperationClass), nullptr, nullptr, InitClass, nullptr,
                          nullptr, sizeof(ThresholdOperation), 0, InitInstance, nullptr};
  g_type_module_register_type(module, GEGL_TYPE_OPERATION_POINT_FILTER,
                              "QzThresholdOperation", &info, GTypeFlags{});
  return TRUE;
}

}  // extern "C"
