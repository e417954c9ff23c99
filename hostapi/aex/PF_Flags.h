// SPDX-License-Identifier: GPL-2.0-or-later
// The capability flags that an effect reports at global setup, and the version word's layout.
#pragma once

#include "PF_Basic.h"

enum {
  PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,      // renders only the output's extent hint
  PF_OutFlag_DEEP_COLOR_AWARE = 0x02000000, // renders 16-bit worlds
};

enum {
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x08000000,
};

enum {
  PF_Stage_DEVELOP = 0,
  PF_Stage_ALPHA = 1,
  PF_Stage_BETA = 2,
  PF_Stage_RELEASE = 3,
};

// The effect's version word: major from bit 19, minor from bit 15, bug-fix from bit 11, stage
// from bit 9, build in the low bits.
#define PF_VERSION(major, minor, bug, stage, build)                                      \
  ((A_u_long)((((major) & 0x1FFF) << 19) | (((minor) & 0xF) << 15) |                     \
              (((bug) & 0xF) << 11) | (((stage) & 0x3) << 9) | ((build) & 0x1FF)))
