// SPDX-License-Identifier: GPL-2.0-or-later
// An image owned by the host: PF_EffectWorld (also PF_LayerDef), with its extent hint.
#pragma once

#include "PF_Basic.h"
#include "PF_Pixel.h"

enum {
  PF_WorldFlag_DEEP = 1,  // 16 bits a channel
};

typedef struct PF_EffectWorld {
  A_long world_flags;    // PF_WorldFlag_* bits
  A_long width;          // pixels
  A_long height;         // rows
  A_long rowbytes;       // bytes from one row's start to the next; at least width * pixel size
  void* data;            // host-owned: the first pixel of row 0
  PF_LRect extent_hint;  // the part of the world that must be rendered
  void* host_ref;        // host-owned; opaque to the effect
} PF_EffectWorld;

typedef PF_EffectWorld PF_LayerDef;

static_assert(sizeof(PF_EffectWorld) == 48, "PF_EffectWorld 64-bit layout");
static_assert(offsetof(PF_EffectWorld, data) == 16, "PF_EffectWorld 64-bit layout");
static_assert(offsetof(PF_EffectWorld, extent_hint) == 24, "PF_EffectWorld 64-bit layout");
static_assert(offsetof(PF_EffectWorld, host_ref) == 40, "PF_EffectWorld 64-bit layout");
