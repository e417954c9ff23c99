// SPDX-License-Identifier: GPL-2.0-or-later
// A property set of the OpenFX test host: named properties, each a list of strings, ints,
// doubles or pointers, read and written through the property suite. One thread writes a set
// while no other reads it, as the API's callers do.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofxhost {

using PropertyValue = std::variant<std::string, int, double, void*>;

class PropertySet {
 public:
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropertySet* Of(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }

  // Sets element `index`, growing the property (kOfxStatErrBadIndex for a negative index, or
  // kOfxStatErrValue for a value of another type than the property's).
  OfxStatus Set(const char* name, int index, PropertyValue value);
  // Element `index` of type T: kOfxStatErrUnknown, kOfxStatErrBadIndex or kOfxStatErrValue.
  template <typename T>
  OfxStatus Get(const char* name, int index, T* value) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return kOfxStatErrUnknown;
    if (index < 0 || static_cast<size_t>(index) >= it->second.size()) return kOfxStatErrBadIndex;
    const T* held = std::get_if<T>(&it->second[static_cast<size_t>(index)]);
    if (!held) return kOfxStatErrValue;
    *value = *held;
    return kOfxStatOK;
  }
  // The held string's own characters, valid until the property is set again.
  OfxStatus GetString(const char* name, int index, char** value) const;
  OfxStatus Dimension(const char* name, int* count) const;
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // Every value of `name`, for tests; empty when unset.
  const std::vector<PropertyValue>& All(const std::string& name) const;

 private:
  std::map<std::string, std::vector<PropertyValue>> values_;
};

// The host's property suite, over PropertySet.
const OfxPropertySuiteV1* PropertySuite();

}  // namespace qz::ofxhost
