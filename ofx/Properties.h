// SPDX-License-Identifier: GPL-2.0-or-later
// Reading and writing properties through the host's property suite. Each call throws OfxFailure
// with the host's status and a message naming the property when the host refuses it.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

void SetString(OfxPropertySetHandle set, const char* name, const char* value);
void SetStrings(OfxPropertySetHandle set, const char* name, std::span<const char* const> values);
void SetStrings(OfxPropertySetHandle set, const char* name,
                std::initializer_list<const char*> values);
void SetInt(OfxPropertySetHandle set, const char* name, int value);
void SetInts(OfxPropertySetHandle set, const char* name, std::initializer_list<int> values);
void SetDouble(OfxPropertySetHandle set, const char* name, double value);
void SetRectD(OfxPropertySetHandle set, const char* name, const OfxRectD& value);

std::string GetString(OfxPropertySetHandle set, const char* name);
int GetInt(OfxPropertySetHandle set, const char* name);
double GetDouble(OfxPropertySetHandle set, const char* name);
void* GetPointer(OfxPropertySetHandle set, const char* name);
OfxRectI GetRectI(OfxPropertySetHandle set, const char* name);
OfxRectD GetRectD(OfxPropertySetHandle set, const char* name);

// Throws OfxFailure{status, "<what> failed (<status name>)"} unless status is kOfxStatOK.
void Check(OfxStatus status, const std::string& what);

}  // namespace qz::ofx
