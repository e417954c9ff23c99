// The descriptor's properties, the two clips and the four parameters, with the effect's own
// names, ranges and defaults.
#include "Describe.h"

#include "Identity.h"
#include "OfxFailure.h"
#include "Properties.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

OfxPropertySetHandle DefineClip(OfxImageEffectHandle descriptor, const char* name) {
  OfxPropertySetHandle clip = nullptr;
  Check(TheSuites().effect->clipDefine(descriptor, name, &clip),
        std::string("defining the clip ") + name);
  SetStrings(clip, kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  SetInt(clip, kOfxImageEffectPropSupportsTiles, 1);
  return clip;
}

OfxPropertySetHandle DefineParam(OfxParamSetHandle params, const char* type, const char* name,
                                 const char* label) {
  OfxPropertySetHandle param = nullptr;
  Check(TheSuites().parameter->paramDefine(params, type, name, &param),
        std::string("defining the parameter ") + name);
  SetString(param, kOfxPropLabel, label);
  SetInt(param, kOfxParamPropAnimates, 1);
  return param;
}

// A double from 0 to 1, shown with three digits; `scale` lets the host show it as a percentage.
void DefineUnitDouble(OfxParamSetHandle params, const char* name, const char* label,
                      double default_value, const char* double_type, const char* hint) {
  const OfxPropertySetHandle param = DefineParam(params, kOfxParamTypeDouble, name, label);
  SetString(param, kOfxParamPropHint, hint);
  SetString(param, kOfxParamPropDoubleType, double_type);
  SetDouble(param, kOfxParamPropDefault, default_value);
  SetDouble(param, kOfxParamPropMin, 0.0);
  SetDouble(param, kOfxParamPropMax, 1.0);
  SetDouble(param, kOfxParamPropDisplayMin, 0.0);
  SetDouble(param, kOfxParamPropDisplayMax, 1.0);
  SetDouble(param, kOfxParamPropIncrement, 0.01);
  SetInt(param, kOfxParamPropDigits, 3);
}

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
  SetString(effect, kOfxPropLabel, kLabel);
  SetString(effect, kOfxImageEffectPluginPropGrouping, kGrouping);
  SetOptional([&] { SetString(effect, kOfxPropPluginDescription, kDescription); });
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
  DefineUnitDouble(params, kThresholdName, kThresholdLabel, 0.5, kOfxParamDoubleTypePlain,
                   "Pixels whose measure is below this value become black, the others white");
  const OfxPropertySetHandle channel =
      DefineParam(params, kOfxParamTypeChoice, kChannelName, kChannelLabel);
  SetString(channel, kOfxParamPropHint, "What is compared with the threshold");
  SetStrings(channel, kOfxParamPropChoiceOption, kChannelOptions);
  SetInt(channel, kOfxParamPropDefault, 0);
  const OfxPropertySetHandle invert =
      DefineParam(params, kOfxParamTypeBoolean, kInvertName, kInvertLabel);
  SetString(invert, kOfxParamPropHint, "Swaps black and white");
  SetInt(invert, kOfxParamPropDefault, 0);
  DefineUnitDouble(params, kBlendName, kBlendLabel, 0.0, kOfxParamDoubleTypeScale,
                   "How much of the original is mixed back into the result");
}

}  // namespace qz::ofx
