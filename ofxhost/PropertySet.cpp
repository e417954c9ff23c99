// SPDX-License-Identifier: GPL-2.0-or-later
// Property sets and the property suite of the OpenFX test host.
#include "PropertySet.h"

#include "FaultPoint.h"
#include "OfxTestHost.h"

namespace qz::ofxhost {

// Stores named lists of typed values and exposes them to a plug-in as a table of C functions. A
// suite call passes its fault point, then the null checks and, for setters, the host's refusal
// list, before the handle is cast back to a PropertySet whose method does the work. The first
// value stored under a name fixes its type, and later sets must match it. Calls made directly on a
// PropertySet skip the faults and refusals.
OfxStatus PropertySet::Set(const char* name, int index, PropertyValue value) {
  if (index < 0) return kOfxStatErrBadIndex;
  std::vector<PropertyValue>& held = values_[name];
  // The variant's index tells the type, not the position. The list is empty only when the line
  // above has just created it, so checking the front element is enough to keep all elements of one
  // type.
  if (!held.empty() && held.front().index() != value.index()) return kOfxStatErrValue;
  // Growth fills any gap with the new value: setting index 2 of a one-element property gives
  // elements 1 and 2 that value.
  if (static_cast<size_t>(index) >= held.size()) held.resize(static_cast<size_t>(index) + 1, value);
  held[static_cast<size_t>(index)] = std::move(value);
  return kOfxStatOK;
}

OfxStatus PropertySet::GetString(const char* name, int index, char** value) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return kOfxStatErrUnknown;
  if (index < 0 || static_cast<size_t>(index) >= it->second.size()) return kOfxStatErrBadIndex;
  const auto* held = std::get_if<std::string>(&it->second[static_cast<size_t>(index)]);
  if (!held) return kOfxStatErrValue;
  *value = const_cast<char*>(held->c_str());
  return kOfxStatOK;
}

OfxStatus PropertySet::Dimension(const char* name, int* count) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return kOfxStatErrUnknown;
  *count = static_cast<int>(it->second.size());
  return kOfxStatOK;
}

// Looks up without inserting, so asking for an unset name does not make Has true. The shared
// static empty list keeps the returned reference valid.
const std::vector<PropertyValue>& PropertySet::All(const std::string& name) const {
  static const std::vector<PropertyValue> kNone;
  const auto it = values_.find(name);
  return it == values_.end() ? kNone : it->second;
}

namespace {

PropertySet* Set(OfxPropertySetHandle h) { return PropertySet::Of(h); }

// The pointer, string, double and int setters all share the fault name propSet.
template <typename T>
OfxStatus SetOne(OfxPropertySetHandle h, const char* name, int index, T value) {
  if (FaultHere("propSet", name)) return kOfxStatFailed;
  if (!h || !name) return kOfxStatErrBadHandle;
  if (OfxTestHost::Current().Refuses(name)) return kOfxStatErrUnknown;
  return Set(h)->Set(name, index, PropertyValue(value));
}

template <typename T, typename In>
OfxStatus SetMany(OfxPropertySetHandle h, const char* name, int count, const In* values) {
  if (FaultHere("propSetN", name)) return kOfxStatFailed;
  if (!h || !name || (count > 0 && !values)) return kOfxStatErrBadHandle;
  if (OfxTestHost::Current().Refuses(name)) return kOfxStatErrUnknown;
  // Elements past count are kept, so writing two values to a three-element property leaves the
  // third. A failure leaves the earlier elements written.
  for (int i = 0; i < count; ++i)
    if (const OfxStatus s = Set(h)->Set(name, i, PropertyValue(T(values[i])))) return s;
  return kOfxStatOK;
}

template <typename T>
OfxStatus GetOne(OfxPropertySetHandle h, const char* name, int index, T* value) {
  if (FaultHere("propGet", name)) return kOfxStatFailed;
  if (!h || !name || !value) return kOfxStatErrBadHandle;
  // The type must match exactly: an int property read as a double answers kOfxStatErrValue.
  return Set(h)->Get<T>(name, index, value);
}

template <typename T>
OfxStatus GetMany(OfxPropertySetHandle h, const char* name, int count, T* values) {
  if (FaultHere("propGetN", name)) return kOfxStatFailed;
  if (!h || !name || (count > 0 && !values)) return kOfxStatErrBadHandle;
  // Asking for four values of a three-element property fills three, then answers
  // kOfxStatErrBadIndex.
  for (int i = 0; i < count; ++i)
    if (const OfxStatus s = Set(h)->Get<T>(name, i, &values[i])) return s;
  return kOfxStatOK;
}

OfxStatus GetString(OfxPropertySetHandle h, const char* name, int index, char** value) {
  if (FaultHere("propGetString", name)) return kOfxStatFailed;
  if (!h || !name || !value) return kOfxStatErrBadHandle;
  return Set(h)->GetString(name, index, value);
}

OfxStatus GetStrings(OfxPropertySetHandle h, const char* name, int count, char** values) {
  if (FaultHere("propGetStringN", name)) return kOfxStatFailed;
  if (!h || !name || (count > 0 && !values)) return kOfxStatErrBadHandle;
  for (int i = 0; i < count; ++i)
    if (const OfxStatus s = Set(h)->GetString(name, i, &values[i])) return s;
  return kOfxStatOK;
}

OfxStatus SetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
  // Checked before the std::string is built, which a null pointer would make undefined, and so
  // ahead of the fault point too.
  if (!value) return kOfxStatErrValue;
  return SetOne<std::string>(h, name, index, value);
}

OfxStatus Reset(OfxPropertySetHandle, const char*) { return kOfxStatErrUnsupported; }

OfxStatus Dimension(OfxPropertySetHandle h, const char* name, int* count) {
  if (FaultHere("propGetDimension", name)) return kOfxStatFailed;
  if (!h || !name || !count) return kOfxStatErrBadHandle;
  return Set(h)->Dimension(name, count);
}

// Entries are matched to the suite's fields by position, which is also how
// HostOptions::null_functions picks one: place 1 is SetString.
const OfxPropertySuiteV1 kSuite = {
    SetOne<void*>,
    SetString,
    SetOne<double>,
    SetOne<int>,
    SetMany<void*, void*>,
    SetMany<std::string, const char*>,
    SetMany<double, double>,
    SetMany<int, int>,
    GetOne<void*>,
    GetString,
    GetOne<double>,
    GetOne<int>,
    GetMany<void*>,
    GetStrings,
    GetMany<double>,
    GetMany<int>,
    Reset,
    Dimension,
};

}  // namespace

const OfxPropertySuiteV1* PropertySuite() { return &kSuite; }

}  // namespace qz::ofxhost
