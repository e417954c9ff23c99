// SPDX-License-Identifier: GPL-2.0-or-later
// Parameter definitions: the slider, popup, checkbox and layer kinds that the effect registers
// and reads, inside the host's PF_ParamDef.
#pragma once

#include "PF_Basic.h"
#include "PF_World.h"

typedef A_long PF_ParamType;
enum {
  PF_Param_LAYER = 0,
  PF_Param_CHECKBOX = 4,
  PF_Param_POPUP = 7,
  PF_Param_FIX_SLIDER = 10,
};

enum {
  PF_ValueDisplayFlag_PERCENT = 1,
  PF_ValueDisplayFlag_PIXEL = 2,
};

#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_PARAM_VALUE_LEN 31
#define PF_MAX_PARAM_DESCRIPTION_LEN 31

typedef struct PF_FixedSliderDef {
  PF_Fixed value;                                   // current value, 16.16
  A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];      // unused by the effect: empty
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  PF_Fixed valid_min;
  PF_Fixed valid_max;
  PF_Fixed slider_min;
  PF_Fixed slider_max;
  PF_Fixed dephault;
  A_short precision;      // decimal places shown
  A_short display_flags;  // PF_ValueDisplayFlag_*
} PF_FixedSliderDef;

typedef struct PF_PopupDef {
  A_long value;          // the chosen entry, counted from 1
  A_short num_choices;
  A_short dephault;
  A_long reserved;       // padding
  const A_char* namesptr;  // effect-owned: the choices separated by '|'
} PF_PopupDef;

typedef struct PF_CheckBoxDef {
  A_long value;       // non-zero is checked
  PF_Boolean dephault;
  A_u_char reserved[3];  // padding
  const A_char* nameptr;  // effect-owned: the label beside the box
} PF_CheckBoxDef;

typedef struct PF_ParamDef {
  union {
    A_long id;  // stable identifier, kept by the host in its projects
    A_long change_flags;
  } uu;
  A_long ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];  // at most 31 characters and a zero
  A_long flags;
  A_long reserved;  // padding
  union {
    PF_LayerDef ld;       // PF_Param_LAYER: the layer's pixels
    PF_FixedSliderDef fd; // PF_Param_FIX_SLIDER
    PF_PopupDef pd;       // PF_Param_POPUP
    PF_CheckBoxDef bd;    // PF_Param_CHECKBOX
  } u;
} PF_ParamDef;

typedef PF_ParamDef* PF_ParamDefPtr;

static_assert(sizeof(PF_FixedSliderDef) == 92, "PF_FixedSliderDef 64-bit layout");
static_assert(offsetof(PF_FixedSliderDef, dephault) == 84, "PF_FixedSliderDef 64-bit layout");
static_assert(sizeof(PF_PopupDef) == 24, "PF_PopupDef 64-bit layout");
static_assert(sizeof(PF_CheckBoxDef) == 16, "PF_CheckBoxDef 64-bit layout");
static_assert(offsetof(PF_ParamDef, name) == 16, "PF_ParamDef 64-bit layout");
static_assert(offsetof(PF_ParamDef, u) == 56, "PF_ParamDef 64-bit layout");
static_assert(sizeof(PF_ParamDef) == 152, "PF_ParamDef 64-bit layout");
