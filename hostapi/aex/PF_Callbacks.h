// SPDX-License-Identifier: GPL-2.0-or-later
// The host's callbacks reached through PF_InData: parameter checkout and registration
// (interaction callbacks) and copy, blend and sprintf (utility callbacks).
#pragma once

#include "PF_Basic.h"
#include "PF_Export.h"
#include "PF_Param.h"
#include "PF_World.h"

typedef struct PF_InteractCallbacks {
  // Fills *param with the definition and value of parameter `index` at the given time.
  PF_Err(PF_CALL* checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                                  A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  // Returns a definition filled by checkout_param.
  PF_Err(PF_CALL* checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  // Appends a parameter after those already added; index is -1.
  PF_Err(PF_CALL* add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
  // Formats like the C library's sprintf. It is given no buffer size: keeping within the buffer
  // is the caller's job.
  A_long(PF_CALL* sprintf)(A_char* buffer, const A_char* format, ...);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  // Copies src into dst; null rectangles mean the whole worlds.
  PF_Err(PF_CALL* copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                        PF_Rect* src_rect, PF_Rect* dst_rect);
  // Mixes src1 and src2 into dst (which may be src1): ratio 0 gives src1, 0x10000 gives src2.
  PF_Err(PF_CALL* blend)(PF_ProgPtr effect_ref, const PF_EffectWorld* src1,
                         const PF_EffectWorld* src2, PF_Fixed ratio, PF_EffectWorld* dst);
  PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

static_assert(sizeof(PF_InteractCallbacks) == 24, "PF_InteractCallbacks 64-bit layout");
static_assert(sizeof(PF_UtilCallbacks) == 24, "PF_UtilCallbacks 64-bit layout");
