// SPDX-License-Identifier: GPL-2.0-or-later
// The status codes of the OpenFX API with their stated values, and their names for messages.
#pragma once

#include "OfxCore.h"

#define kOfxStatOK 0
#define kOfxStatFailed 1                  // failed, with no more specific code
#define kOfxStatErrFatal 2                // the host should stop using the plug-in
#define kOfxStatErrUnknown 3              // an unknown property, suite or object
#define kOfxStatErrMissingHostFeature 4   // the host lacks what the plug-in needs
#define kOfxStatErrUnsupported 5          // the call or value is not supported
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8               // out of memory
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11               // a value out of range or of the wrong kind
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
#define kOfxStatReplyDefault 14           // the action was not handled: the host does its default
#define kOfxStatErrImageFormat 1000       // an image of a depth or components not supported

