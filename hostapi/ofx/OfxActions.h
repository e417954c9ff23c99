// SPDX-License-Identifier: GPL-2.0-or-later
// The actions a host passes to an image effect's main entry, by the names the host uses, in the
// order a host sends them. Actions a plug-in does not handle return kOfxStatReplyDefault.
#pragma once

// After loading the binary, on the main thread: fetch suites here.
#define kOfxActionLoad "OfxActionLoad"
// Describe the plug-in (labels, contexts, depths, threading) on its descriptor handle.
#define kOfxActionDescribe "OfxActionDescribe"
// Once per context both sides support: define clips and parameters; inArgs holds the context.
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
// What each input clip must hold to render a window: inArgs the window in canonical coordinates
// (kOfxImageEffectPropRegionOfInterest), outArgs "OfxImageClipPropRoI_" + clip name.
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
// Render the window (inArgs kOfxImageEffectPropRenderWindow) at kOfxPropTime. For a fully safe
// plug-in, on any thread, for several instances and times at once.
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
// Before unloading the binary, after every instance is gone.
#define kOfxActionUnload "OfxActionUnload"
