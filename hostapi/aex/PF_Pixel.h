// SPDX-License-Identifier: GPL-2.0-or-later
// Pixels at the three depths, stored alpha, red, green, blue, and the pixel-format codes.
// The 16-bit white is 32768; the float white is 1.0.
#pragma once

#include "PF_Basic.h"

typedef struct PF_Pixel8 {
  A_u_char alpha;
  A_u_char red;
  A_u_char green;
  A_u_char blue;
} PF_Pixel8;

typedef struct PF_Pixel16 {
  A_u_short alpha;  // 0 to 32768
  A_u_short red;
  A_u_short green;
  A_u_short blue;
} PF_Pixel16;

typedef struct PF_PixelFloat {
  float alpha;  // 1.0 is opaque; values outside 0 to 1 are allowed
  float red;
  float green;
  float blue;
} PF_PixelFloat;

// Four-letter codes whose bytes, stored little-endian, spell the name.
typedef A_u_long PF_PixelFormat;
enum {
  PF_PixelFormat_ARGB32 = 0x62677261,   // "argb": 8-bit
  PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16": 16-bit
  PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32": 32-bit float
  PF_PixelFormat_INVALID = 0x66646162,  // "badf"
};

// "ARGB32", "ARGB64", "ARGB128", "INVALID", or "[unknown]".
inline const char* PF_PixelFormatName(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return "ARGB32";
    case PF_PixelFormat_ARGB64: return "ARGB64";
    case PF_PixelFormat_ARGB128: return "ARGB128";
    case PF_PixelFormat_INVALID: return "INVALID";
    default: return "[unknown]";
  }
}

static_assert(sizeof(PF_Pixel8) == 4, "PF_Pixel8 is four bytes");
static_assert(sizeof(PF_Pixel16) == 8, "PF_Pixel16 is four 16-bit values");
static_assert(sizeof(PF_PixelFloat) == 16, "PF_PixelFloat is four floats");
static_assert(offsetof(PF_PixelFloat, blue) == 12, "pixels are alpha, red, green, blue");
