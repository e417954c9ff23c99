// SPDX-License-Identifier: GPL-2.0-or-later
// The host's suites: the basic suite that hands them out by name and version, "PF World Suite"
// version 2 and the three iterate suites version 1.
#pragma once

#include "PF_Basic.h"
#include "PF_Export.h"
#include "PF_Pixel.h"
#include "PF_World.h"

struct PF_InData;

typedef A_long SPErr;  // 0 is success

typedef struct SPBasicSuite {
  // Hands out the suite `name` at `version` in *suite; success is 0 with a non-null suite.
  // Each suite handed out is released once, with the same name and version.
  SPErr(PF_CALL* AcquireSuite)(const char* name, A_long version, const void** suite);
  SPErr(PF_CALL* ReleaseSuite)(const char* name, A_long version);
} SPBasicSuite;

// The suite names as the host writes them; note the case of "Iterate8" beside "iterate16".
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateSuiteVersion1 1

typedef struct PF_WorldSuite2 {
  // Writes the world's pixel format.
  PF_Err(PF_CALL* PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

// A pixel function: called once per pixel with the source pixel in and the destination pixel out
// at the same position; refcon is the caller's pointer, passed through.
typedef PF_Err(PF_CALL* PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel8* in,
                                              PF_Pixel8* out);
typedef PF_Err(PF_CALL* PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                               PF_Pixel16* out);
typedef PF_Err(PF_CALL* PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y,
                                                  PF_PixelFloat* in, PF_PixelFloat* out);

// Each iterate suite calls pix_fn once per pixel of `area` of dst (src at the same position) and
// returns the first error a call returned.
typedef struct PF_Iterate8Suite1 {
  PF_Err(PF_CALL* iterate)(struct PF_InData* in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                           PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
} PF_Iterate8Suite1;

typedef struct PF_iterate16Suite1 {
  PF_Err(PF_CALL* iterate)(struct PF_InData* in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                           PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
} PF_iterate16Suite1;

typedef struct PF_iterateFloatSuite1 {
  PF_Err(PF_CALL* iterate)(struct PF_InData* in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                           PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
} PF_iterateFloatSuite1;

static_assert(sizeof(SPBasicSuite) == 16, "SPBasicSuite 64-bit layout");
static_assert(sizeof(PF_Iterate8Suite1) == 8, "iterate suites hold one function");
