// SuiteHolder: a scoped holder of host suites, acquired on first request and released when the
// holder's scope ends, on every path.
#pragma once

#include <array>
#include <cstring>

#include "HostError.h"
#include "../../hostapi/aex/PF_Basic.h"
#include "../../hostapi/aex/PF_Suites.h"

namespace qz::hostapi {

class SuiteHolder {
 public:
  // Throws HostError{PF_Err_BAD_CALLBACK_PARAM} when basic is null.
  explicit SuiteHolder(SPBasicSuite* basic) : basic_(basic) {
    if (basic_ == nullptr) throw HostError{PF_Err_BAD_CALLBACK_PARAM};
  }
  SuiteHolder(const SuiteHolder&) = delete;
  SuiteHolder& operator=(const SuiteHolder&) = delete;

  // Releases every suite this holder acquired, once each, with its name and version.
  ~SuiteHolder() {
    for (int i = count_ - 1; i >= 0; --i) basic_->ReleaseSuite(held_[i].name, held_[i].version);
  }

  // The suite `name` at `version`, acquired on the first request of it. Throws
  // HostError{PF_Err_BAD_CALLBACK_PARAM} when the host fails or hands out null.
  template <typename Suite>
  const Suite* Acquire(const char* name, A_long version) {
    for (int i = 0; i < count_; ++i)
      if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0)
        return static_cast<const Suite*>(held_[i].suite);
    if (count_ == static_cast<int>(held_.size())) throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    const void* suite = nullptr;
    if (basic_->AcquireSuite(name, version, &suite) != 0 || suite == nullptr)
      throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    held_[count_++] = {name, version, suite};
    return static_cast<const Suite*>(suite);
  }

 private:
  struct Held {
    const char* name;  // a string literal of the caller
    A_long version;
    const void* suite;
  };
  SPBasicSuite* basic_;
  std::array<Held, 4> held_{};
  int count_ = 0;
};

}  // namespace qz::hostapi
