// SPDX-License-Identifier: GPL-2.0-or-later
// The parameter suite: defining parameters while describing, and reading their values. Values
// are passed through C varargs by the parameter's type: a double parameter reads into double*,
// an integer, boolean or choice one into int*.
#pragma once

#include "OfxCore.h"

#define kOfxParameterSuite "OfxParameterSuite"

typedef struct OfxParameterSuiteV1 {
  // Describe in context only: defines parameter `name` (its script name) of `type`.
  OfxStatus (*paramDefine)(OfxParamSetHandle params, const char* type, const char* name,
                           OfxPropertySetHandle* properties);
  // The parameter `name`; `properties` may be null.
  OfxStatus (*paramGetHandle)(OfxParamSetHandle params, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* properties);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle params, OfxPropertySetHandle* properties);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* properties);
  OfxStatus (*paramGetValue)(OfxParamHandle param, ...);
  // The value at `time`, interpolated between keyframes by the host. Any thread during render.
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle param, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle param, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle param, OfxTime time1, OfxTime time2, ...);
  OfxStatus (*paramSetValue)(OfxParamHandle param, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle param, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle param, unsigned int* count);
  OfxStatus (*paramGetKeyTime)(OfxParamHandle param, unsigned int nth, OfxTime* time);
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle param, OfxTime time, int direction, int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle param, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle param);
  OfxStatus (*paramCopy)(OfxParamHandle to, OfxParamHandle from, OfxTime offset,
                         const OfxRangeD* range);
  OfxStatus (*paramEditBegin)(OfxParamSetHandle params, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle params);
} OfxParameterSuiteV1;

#ifdef __cplusplus
static_assert(sizeof(OfxParameterSuiteV1) == 18 * sizeof(void*));
#endif
