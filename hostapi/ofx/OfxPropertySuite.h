// SPDX-License-Identifier: GPL-2.0-or-later
// The property suite: typed, indexed values on a property set. Every call returns kOfxStatOK or
// kOfxStatErrBadHandle, kOfxStatErrUnknown (no such property), kOfxStatErrBadIndex or
// kOfxStatErrValue. Strings read are owned by the host, valid while the set is. Any thread.
#pragma once

#include "OfxCore.h"

#define kOfxPropertySuite "OfxPropertySuite"

// The host fills this table and the plug-in calls through it by slot, so the order and signatures
// of the members are a binary contract: swapping two of them still compiles but calls the wrong
// function.
typedef struct OfxPropertySuiteV1 {
  OfxStatus (*propSetPointer)(OfxPropertySetHandle set, const char* name, int index, void* value);
  OfxStatus (*propSetString)(OfxPropertySetHandle set, const char* name, int index,
                             const char* value);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle set, const char* name, int index, double value);
  OfxStatus (*propSetInt)(OfxPropertySetHandle set, const char* name, int index, int value);
  // The N forms move count values in one call, starting at index 0. A render window, for instance,
  // is read by propGetIntN with count 4, which fills x1, y1, x2, y2 in that order.
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle set, const char* name, int count,
                               void* const* values);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle set, const char* name, int count,
                              const char* const* values);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle set, const char* name, int count,
                              const double* values);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle set, const char* name, int count,
                           const int* values);
  OfxStatus (*propGetPointer)(OfxPropertySetHandle set, const char* name, int index, void** value);
  // Hands back a pointer to the host's own string: do not free it or write to it, and copy it if
  // it must outlive the set.
  OfxStatus (*propGetString)(OfxPropertySetHandle set, const char* name, int index, char** value);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle set, const char* name, int index, double* value);
  OfxStatus (*propGetInt)(OfxPropertySetHandle set, const char* name, int index, int* value);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle set, const char* name, int count,
                               void** values);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle set, const char* name, int count,
                              char** values);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle set, const char* name, int count,
                              double* values);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle set, const char* name, int count, int* values);
  OfxStatus (*propReset)(OfxPropertySetHandle set, const char* name);
  // Gives the number of values held, for sizing the array before an N read of a property of open
  // length.
  OfxStatus (*propGetDimension)(OfxPropertySetHandle set, const char* name, int* count);
} OfxPropertySuiteV1;

#ifdef __cplusplus
// Catches a member added or dropped, but not two that changed places.
static_assert(sizeof(OfxPropertySuiteV1) == 18 * sizeof(void*));
#endif
