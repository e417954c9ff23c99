// SPDX-License-Identifier: GPL-2.0-or-later
// The property names the plug-in reads or writes, and the string values they take, as the host
// spells them. Each name's comment gives its type and dimension.
#pragma once

// Common to every object.
#define kOfxPropType "OfxPropType"                      // string: what the handle is
#define kOfxPropName "OfxPropName"                      // string
#define kOfxPropLabel "OfxPropLabel"                    // string: shown to users
#define kOfxPropPluginDescription "OfxPropPluginDescription"  // string
#define kOfxPropVersion "OfxPropVersion"                // int x N: major, minor, ...
#define kOfxPropVersionLabel "OfxPropVersionLabel"      // string
#define kOfxPropTime "OfxPropTime"                      // double: frames
#define kOfxPropAPIVersion "OfxPropAPIVersion"          // int x N

// The effect descriptor.
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"  // string: menu
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"  // string x N
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"  // string x N
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"  // int
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"  // int
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"  // int
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"  // int
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"  // string
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"  // int
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"  // int

#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"

#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"  // string: DescribeInContext's inArgs

// Clips and images.
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"  // string x N
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"  // int
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"  // string
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"  // string
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"  // string
#define kOfxImagePropData "OfxImagePropData"            // pointer: the pixel at (x1, y1) of bounds
#define kOfxImagePropBounds "OfxImagePropBounds"        // int x 4: the pixels held, OfxRectI
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"    // int: bytes from a row to the next up; may be negative
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"  // double

#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"    // unsigned 8-bit, 0..255
#define kOfxBitDepthShort "OfxBitDepthShort"  // unsigned 16-bit, 0..65535
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"  // 32-bit float, 0..1 nominal
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"  // red, green, blue, alpha in memory order
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"
#define kOfxImageOpaque "OfxImageOpaque"
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

// Action arguments.
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"  // int x 4, OfxRectI
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"    // double x 2
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"  // double x 4
// The region of interest of a clip in GetRegionsOfInterest's outArgs: this prefix + clip name.
#define kOfxImageClipPropRoIPrefix "OfxImageClipPropRoI_"  // double x 4, OfxRectD

// Parameters.
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamPropHint "OfxParamPropHint"              // string: tooltip
#define kOfxParamPropScriptName "OfxParamPropScriptName"  // string
#define kOfxParamPropDefault "OfxParamPropDefault"        // the parameter's type
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"    // double
#define kOfxParamPropDigits "OfxParamPropDigits"          // int
#define kOfxParamPropAnimates "OfxParamPropAnimates"      // int
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"  // string
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
// A 0..1 scale factor, which the host may show as a percentage.
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"  // string x N: the options' labels

// Messages.
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
