// SPDX-License-Identifier: GPL-2.0-or-later
// Basic types of the host effect API: integers, fixed point, error codes and rectangles.
// Every record of the API is built from these fixed-width types.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t A_long;     // signed 32-bit integer of the host
typedef uint32_t A_u_long;  // unsigned 32-bit integer of the host
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef uint8_t A_u_char;
typedef char A_char;
typedef uint8_t PF_Boolean;  // 0 is false, anything else true

typedef A_long PF_Err;        // 0 is success; the first non-zero result of the host is passed back
typedef A_long PF_Fixed;      // signed 16.16 fixed point: 0x10000 is 1.0, 0x8000 is 0.5
typedef A_long PF_ParamIndex; // position of a parameter in the effect's list, the input layer is 0

// The host's opaque handle for one effect instance, passed back on every callback.
typedef struct PF_EffectRef* PF_ProgPtr;

enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_BAD_CALLBACK_PARAM = 516,
};

// "PF_Err_NONE", "PF_Err_OUT_OF_MEMORY", "PF_Err_BAD_CALLBACK_PARAM", or "[unknown]".
inline const char* PF_ErrName(PF_Err err) {
  switch (err) {
    case PF_Err_NONE: return "PF_Err_NONE";
    case PF_Err_OUT_OF_MEMORY: return "PF_Err_OUT_OF_MEMORY";
    case PF_Err_BAD_CALLBACK_PARAM: return "PF_Err_BAD_CALLBACK_PARAM";
    default: return "[unknown]";
  }
}

// A rectangle of pixels; empty when left >= right or top >= bottom.
typedef struct PF_LRect {
  A_long left;
  A_long top;
  A_long right;   // exclusive
  A_long bottom;  // exclusive
} PF_LRect;

typedef PF_LRect PF_Rect;  // the rectangle type of the iterate and copy callbacks

#define PF_FIXED_ONE 0x10000

static_assert(sizeof(PF_LRect) == 16, "PF_LRect is four 32-bit edges");
static_assert(offsetof(PF_LRect, bottom) == 12, "PF_LRect edges are left, top, right, bottom");
