// SPDX-License-Identifier: GPL-2.0-or-later
// The image effect suite: an effect's properties and parameters, its clips, and the images in
// them. Describe actions may define clips; instance actions fetch clips and images.
#pragma once

#include <stddef.h>

#include "OfxCore.h"

#define kOfxImageEffectSuite "OfxImageEffectSuite"

typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle effect, OfxPropertySetHandle* properties);
  OfxStatus (*getParamSet)(OfxImageEffectHandle effect, OfxParamSetHandle* params);
  // Describe in context only: defines clip `name` and gives its descriptor's properties.
  OfxStatus (*clipDefine)(OfxImageEffectHandle effect, const char* name,
                          OfxPropertySetHandle* properties);
  // Instances only: the clip `name` of this instance; `properties` may be null.
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle effect, const char* name,
                             OfxImageClipHandle* clip, OfxPropertySetHandle* properties);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* properties);
  // The clip's image at `time`, covering at least `region` (null: the region of interest) within
  // the clip's region of definition. kOfxStatFailed when there is none (the plug-in should treat
  // it as transparent black), kOfxStatErrBadHandle, kOfxStatErrMemory. Each image handed out is
  // released once with clipReleaseImage.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* image);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle image);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Non-zero when the host wants the render stopped.
  int (*abort)(OfxImageEffectHandle effect);
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle effect, size_t bytes,
                                OfxImageMemoryHandle* memory);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memory);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memory, void** data);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memory);
} OfxImageEffectSuiteV1;

#ifdef __cplusplus
static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * sizeof(void*));
#endif
