// SPDX-License-Identifier: GPL-2.0-or-later
// Property reads and writes that turn a refusal into an OfxFailure naming the property.
#include "Properties.h"

#include <vector>

#include "OfxFailure.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

// Wraps the host's property suite so that callers get plain values or an exception, never a status
// to test. Each setter and getter passes the suite's status through CheckSet or CheckGet, which
// word the message, to Check, which throws. Suite dereferences the shared table in TheSuites, so
// the suites must have been fetched before any property is touched.
const OfxPropertySuiteV1& Suite() { return *TheSuites().property; }

void CheckSet(OfxStatus status, const char* name) {
  Check(status, std::string("setting the host property ") + name);
}
void CheckGet(OfxStatus status, const char* name) {
  Check(status, std::string("reading the host property ") + name);
}

}  // namespace

// `what` is built by the caller before the status is looked at, so it costs a string on success
// too.
void Check(OfxStatus status, const std::string& what) {
  if (status != kOfxStatOK)
    throw OfxFailure{status, Named(": ") + what + " failed (" + StatusName(status) + ")"};
}

void SetString(OfxPropertySetHandle set, const char* name, const char* value) {
  CheckSet(Suite().propSetString(set, name, 0, value), name);
}

void SetStrings(OfxPropertySetHandle set, const char* name, std::span<const char* const> values) {
  int index = 0;
  // Values go in one by one from index 0, so a refusal partway leaves the earlier ones set; an
  // empty list makes no call at all.
  for (const char* value : values) CheckSet(Suite().propSetString(set, name, index++, value), name);
}

void SetStrings(OfxPropertySetHandle set, const char* name,
                std::initializer_list<const char*> values) {
  // The explicit span selects the overload above; passing `values` itself would call this one
  // again without end.
  SetStrings(set, name, std::span<const char* const>(values.begin(), values.size()));
}

void SetInt(OfxPropertySetHandle set, const char* name, int value) {
  CheckSet(Suite().propSetInt(set, name, 0, value), name);
}

void SetInts(OfxPropertySetHandle set, const char* name, std::initializer_list<int> values) {
  const std::vector<int> all(values);
  CheckSet(Suite().propSetIntN(set, name, static_cast<int>(all.size()), all.data()), name);
}

void SetDouble(OfxPropertySetHandle set, const char* name, double value) {
  CheckSet(Suite().propSetDouble(set, name, 0, value), name);
}

void SetRectD(OfxPropertySetHandle set, const char* name, const OfxRectD& value) {
  // The order x1, y1, x2, y2 is the one GetRectD reads back, so a region passes from one property
  // set to another unchanged.
  const double corners[] = {value.x1, value.y1, value.x2, value.y2};
  CheckSet(Suite().propSetDoubleN(set, name, 4, corners), name);
}

std::string GetString(OfxPropertySetHandle set, const char* name) {
  char* value = nullptr;
  CheckGet(Suite().propGetString(set, name, 0, &value), name);
  // The text is copied out, so the result does not depend on how long the host keeps its own. A
  // null pointer becomes an empty string, since std::string cannot be made from null.
  return value ? value : "";
}

int GetInt(OfxPropertySetHandle set, const char* name) {
  int value = 0;
  CheckGet(Suite().propGetInt(set, name, 0, &value), name);
  return value;
}

double GetDouble(OfxPropertySetHandle set, const char* name) {
  double value = 0;
  CheckGet(Suite().propGetDouble(set, name, 0, &value), name);
  return value;
}

void* GetPointer(OfxPropertySetHandle set, const char* name) {
  void* value = nullptr;
  CheckGet(Suite().propGetPointer(set, name, 0, &value), name);
  // A null pointer with kOfxStatOK is returned as it is; for pixel data, ClipImage::CheckLayout
  // decides whether null is acceptable.
  return value;
}

OfxRectI GetRectI(OfxPropertySetHandle set, const char* name) {
  int corners[4] = {};
  CheckGet(Suite().propGetIntN(set, name, 4, corners), name);
  return {corners[0], corners[1], corners[2], corners[3]};
}

OfxRectD GetRectD(OfxPropertySetHandle set, const char* name) {
  double corners[4] = {};
  CheckGet(Suite().propGetDoubleN(set, name, 4, corners), name);
  return {corners[0], corners[1], corners[2], corners[3]};
}

}  // namespace qz::ofx
