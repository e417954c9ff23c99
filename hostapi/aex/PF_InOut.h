// SPDX-License-Identifier: GPL-2.0-or-later
// The two records of every command: PF_InData, filled by the host, and PF_OutData, where the
// effect answers.
#pragma once

#include "PF_Basic.h"
#include "PF_Callbacks.h"
#include "PF_Suites.h"

typedef struct PF_InData {
  PF_InteractCallbacks inter;  // host-owned callbacks
  PF_UtilCallbacks* utils;     // host-owned callbacks
  PF_ProgPtr effect_ref;       // host-owned, passed back on every callback
  A_long current_time;         // in units of time_scale
  A_long time_step;            // duration of one frame, in units of time_scale
  A_u_long time_scale;         // units per second
  A_long reserved;             // padding
  SPBasicSuite* pica_basicP;   // host-owned, valid for this call; may be null
} PF_InData;

#define PF_MAX_RETURN_MSG_LEN 255

typedef struct PF_OutData {
  A_u_long my_version;  // PF_VERSION word, set at global setup
  A_long out_flags;     // PF_OutFlag_* bits
  A_long out_flags2;    // PF_OutFlag2_* bits
  A_long num_params;    // parameters including the input layer
  A_char return_msg[PF_MAX_RETURN_MSG_LEN + 1];  // a text the host shows, zero-terminated
} PF_OutData;

static_assert(offsetof(PF_InData, utils) == 24, "PF_InData 64-bit layout");
static_assert(offsetof(PF_InData, pica_basicP) == 56, "PF_InData 64-bit layout");
static_assert(sizeof(PF_InData) == 64, "PF_InData 64-bit layout");
static_assert(sizeof(PF_OutData) == 272, "PF_OutData 64-bit layout");
