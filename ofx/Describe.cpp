// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor's properties, the two clips and the four parameters, with the effect's own
// names, ranges and defaults.
#include "Describe.h"

#include <array>
#include <iterator>

#include "Identity.h"
#include "OfxFailure.h"
#include "ParamValues.h"
#include "Properties.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

// Tells the host about the effect in two steps: Describe fills in the effect's own properties, and
// DescribeInContext defines its clips and parameters. The Define helpers ask the host for a new
// definition, set what its kind has in common and, where more is needed, return the property set
// for the caller to complete. Calls to the suites go through Check with a phrase that names the
// step, so a refusal can be traced to one clip or parameter.
OfxPropertySetHandle DefineClip(OfxImageEffectHandle descriptor, const char* name) {
  OfxPropertySetHandle clip = nullptr;
  Check(TheSuites().effect->clipDefine(descriptor, name, &clip),
        std::string("defining the clip ") + name);
  SetStrings(clip, kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  SetInt(clip, kOfxImageEffectPropSupportsTiles, 1);
  return clip;
}

// A parameter under its script name, the description's word, labelled with its name.
OfxPropertySetHandle DefineParam(OfxParamSetHandle params, const char* type,
                                 const effect::ParamName& id) {
  OfxPropertySetHandle param = nullptr;
  Check(TheSuites().parameter->paramDefine(params, type, id.word, &param),
        std::string("defining the parameter ") + id.word);
  SetString(param, kOfxPropLabel, id.name);
  SetInt(param, kOfxParamPropAnimates, 1);
  return param;
}

// A double shown with three digits; a percentage is of type `scale`, which lets the host show it
// as one.
void DefineDouble(OfxParamSetHandle params, const effect::SliderParam& slider, const char* hint) {
  const OfxPropertySetHandle param = DefineParam(params, kOfxParamTypeDouble, slider.id);
  SetString(param, kOfxParamPropHint, hint);
  SetString(param, kOfxParamPropDoubleType,
            slider.percent ? kOfxParamDoubleTypeScale : kOfxParamDoubleTypePlain);
  SetDouble(param, kOfxParamPropDefault, slider.default_value);
  SetDouble(param, kOfxParamPropMin, slider.valid_min);
  SetDouble(param, kOfxParamPropMax, slider.valid_max);
  SetDouble(param, kOfxParamPropDisplayMin, slider.slider_min);
  SetDouble(param, kOfxParamPropDisplayMax, slider.slider_max);
  SetDouble(param, kOfxParamPropIncrement, 0.01);
  SetInt(param, kOfxParamPropDigits, 3);
}

constexpr auto kChannelLabels = [] {
  std::array<const char*, std::size(effect::kChannelNames)> labels{};
  for (size_t i = 0; i < labels.size(); ++i) labels[i] = effect::kChannelNames[i].label;
  return labels;
}();

// Sets a property that the standard lets hosts not have (host_optional): a host that refuses it
// still lists the effect, without that information.
template <typename SetProperty>
void SetOptional(SetProperty set) {
  try {
    set();
  } catch (const OfxFailure&) {
  }
}

}  // namespace

void Describe(OfxImageEffectHandle descriptor) {
  OfxPropertySetHandle effect = nullptr;
  Check(TheSuites().effect->getPropertySet(descriptor, &effect), "reading the effect's properties");
  SetString(effect, kOfxPropLabel, qz::effect::kName);
  SetString(effect, kOfxImageEffectPluginPropGrouping, qz::effect::kGroup);
  SetOptional([&] { SetString(effect, kOfxPropPluginDescription, qz::effect::kDescription); });
  SetOptional([&] {
    SetInts(effect, kOfxPropVersion,
            {static_cast<int>(kVersionMajor), static_cast<int>(kVersionMinor)});
  });
  SetOptional([&] { SetString(effect, kOfxPropVersionLabel, kVersionLabel); });
  SetStrings(effect, kOfxImageEffectPropSupportedContexts,
             {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  SetStrings(effect, kOfxImageEffectPropSupportedPixelDepths,
             {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
  SetInt(effect, kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  // A pixel's result depends on that pixel alone: any scale, any tile, any frame on its own.
  SetInt(effect, kOfxImageEffectPropSupportsMultiResolution, 1);
  SetInt(effect, kOfxImageEffectPropSupportsTiles, 1);
  SetInt(effect, kOfxImageEffectPropTemporalClipAccess, 0);
  SetInt(effect, kOfxImageEffectPluginPropSingleInstance, 0);
  SetString(effect, kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe);
  // The plug-in splits a render over the host's threads itself.
  SetInt(effect, kOfxImageEffectPluginPropHostFrameThreading, 0);
}

void DescribeInContext(OfxImageEffectHandle descriptor) {
  DefineClip(descriptor, kOfxImageEffectSimpleSourceClipName);
  DefineClip(descriptor, kOfxImageEffectOutputClipName);

  OfxParamSetHandle params = nullptr;
  Check(TheSuites().effect->getParamSet(descriptor, &params), "reading the effect's parameters");
  DefineDouble(params, effect::kThresholdParam,
               "Pixels whose measure is below this value become black, the others white");
  const OfxPropertySetHandle channel =
      DefineParam(params, kOfxParamTypeChoice, effect::kChannelParam.id);
  SetString(channel, kOfxParamPropHint, "What is compared with the threshold");
  SetStrings(channel, kOfxParamPropChoiceOption, kChannelLabels);
  SetInt(channel, kOfxParamPropDefault, ChoiceOf(effect::kChannelParam.default_value));
  const OfxPropertySetHandle invert =
      DefineParam(params, kOfxParamTypeBoolean, effect::kInvertParam.id);
  SetString(invert, kOfxParamPropHint, "Swaps black and white");
  SetInt(invert, kOfxParamPropDefault, effect::kInvertParam.default_value ? 1 : 0);
  DefineDouble(params, effect::kBlendParam,
               "How much of the original is mixed back into the result");
}

}  // namespace qz::ofx
