// SPDX-License-Identifier: GPL-2.0-or-later
// The message suite: a message for the user about an effect, printf-style.
#pragma once

#include "OfxCore.h"

#define kOfxMessageSuite "OfxMessageSuite"

typedef struct OfxMessageSuiteV1 {
  // `handle` the effect (descriptor or instance, may be null), `type` kOfxMessageError or
  // another message type, `id` may be null.
  OfxStatus (*message)(void* handle, const char* type, const char* id, const char* format, ...);
} OfxMessageSuiteV1;
