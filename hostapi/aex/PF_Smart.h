// SPDX-License-Identifier: GPL-2.0-or-later
// The records of the two-stage smart rendering: the pre-render stage negotiates the rectangles
// (PF_PreRenderExtra), the render stage checks out the pixels (PF_SmartRenderExtra).
#pragma once

#include "PF_Basic.h"
#include "PF_Export.h"
#include "PF_World.h"

typedef struct PF_RenderRequest {
  PF_LRect rect;        // the pixels asked for
  A_long field;
  A_long channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;  // keep the colour of fully transparent pixels
  A_u_char unused[3];
  A_long reserved[4];
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
  PF_LRect result_rect;      // the pixels the layer will have
  PF_LRect max_result_rect;  // the most it could have at any request
  A_long solid;
  A_long ref_width;
  A_long ref_height;
  A_long reserved;
} PF_CheckoutResult;

typedef struct PF_PreRenderInput {
  PF_RenderRequest output_request;  // what the host asks of the effect
  A_long bitdepth;                  // 8, 16 or 32
  A_long reserved;
} PF_PreRenderInput;

typedef struct PF_PreRenderOutput {
  PF_LRect result_rect;      // what the effect will produce
  PF_LRect max_result_rect;  // the most it could produce
  PF_Boolean solid;
  A_u_char reserved[3];
  A_long flags;
  void* pre_render_data;     // effect-owned; unused by this effect
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
  // Asks for layer `index` under `checkout_id` with `req`; fills *result with its rectangles.
  PF_Err(PF_CALL* checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                                  const PF_RenderRequest* req, A_long what_time, A_long time_step,
                                  A_u_long time_scale, PF_CheckoutResult* result);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
  PF_PreRenderInput* input;     // host-owned, valid for this call
  PF_PreRenderOutput* output;   // host-owned, filled by the effect
  PF_PreRenderCallbacks* cb;    // host-owned
} PF_PreRenderExtra;

typedef struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_long bitdepth;
  A_long reserved;
  void* pre_render_data;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
  // Hands out the pixels of the layer checked out under `checkout_id` at pre-render.
  PF_Err(PF_CALL* checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id,
                                         PF_EffectWorld** pixels);
  PF_Err(PF_CALL* checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
  // Hands out the world to render into.
  PF_Err(PF_CALL* checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;    // host-owned, valid for this call
  PF_SmartRenderCallbacks* cb;   // host-owned
} PF_SmartRenderExtra;

static_assert(sizeof(PF_RenderRequest) == 44, "PF_RenderRequest 64-bit layout");
static_assert(offsetof(PF_RenderRequest, preserve_rgb_of_zero_alpha) == 24,
              "PF_RenderRequest 64-bit layout");
static_assert(sizeof(PF_CheckoutResult) == 48, "PF_CheckoutResult 64-bit layout");
static_assert(sizeof(PF_PreRenderOutput) == 48, "PF_PreRenderOutput 64-bit layout");
static_assert(sizeof(PF_PreRenderExtra) == 24, "PF_PreRenderExtra 64-bit layout");
static_assert(sizeof(PF_SmartRenderExtra) == 16, "PF_SmartRenderExtra 64-bit layout");
