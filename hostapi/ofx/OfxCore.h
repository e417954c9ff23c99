// SPDX-License-Identifier: GPL-2.0-or-later
// The basic types of the OpenFX API: statuses, handles, times, rectangles, and the export and
// calling-convention macros. Plain C-compatible declarations; the 64-bit layouts are pinned below.
#pragma once

#include <limits.h>

#ifdef __cplusplus
#define OFX_EXTERN_C extern "C"
#else
#define OFX_EXTERN_C
#endif

// Marks one of the binary's two entry points: C linkage, undecorated, visible outside it.
#if defined(_WIN32)
#define OFX_EXPORT OFX_EXTERN_C __declspec(dllexport)
#else
#define OFX_EXPORT OFX_EXTERN_C __attribute__((visibility("default")))
#endif

// What every call returns: 0 is success; the other values are stated in OfxStatus.h.
typedef int OfxStatus;

// Time in frames.
typedef double OfxTime;

// Opaque handles, owned by the host.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxMutex* OfxMutexHandle;

// Ranges and points; a rectangle covers x1 <= x < x2, y1 <= y < y2 (y grows upwards).
typedef struct OfxRangeI { int min, max; } OfxRangeI;
typedef struct OfxRangeD { double min, max; } OfxRangeD;
typedef struct OfxPointI { int x, y; } OfxPointI;
typedef struct OfxPointD { double x, y; } OfxPointD;
typedef struct OfxRectI { int x1, y1, x2, y2; } OfxRectI;  // pixel coordinates
typedef struct OfxRectD { double x1, y1, x2, y2; } OfxRectD;  // canonical coordinates

// An infinite rectangle has these as its minimum and maximum coordinates.
#define kOfxFlagInfiniteMin INT_MIN
#define kOfxFlagInfiniteMax INT_MAX

#ifdef __cplusplus
static_assert(sizeof(OfxRectI) == 16);
static_assert(sizeof(OfxRectD) == 32);
static_assert(sizeof(OfxPointD) == 16);
#endif
