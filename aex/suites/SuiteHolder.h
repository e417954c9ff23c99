// SPDX-License-Identifier: GPL-2.0-or-later
// SuiteHolder: a scoped holder of host suites, acquired on first request and released when the
// holder's scope ends, on every path, an exception crossing a host's callback included.
#pragma once

#include <array>
#include <cstring>

#include "BasicSuite.h"
#include "HostError.h"
#include "../../hostapi/aex/PF_Basic.h"
#include "../../hostapi/aex/PF_Suites.h"

namespace qz::hostapi {

class SuiteHolder {
 public:
  // Throws HostError{PF_Err_BAD_CALLBACK_PARAM} when basic is null or lacks either function.
  explicit SuiteHolder(SPBasicSuite* basic) : basic_(basic) {
    if (!Usable(basic_)) throw HostError{PF_Err_BAD_CALLBACK_PARAM};
  }
  SuiteHolder(const SuiteHolder&) = delete;
  SuiteHolder& operator=(const SuiteHolder&) = delete;

  // Releases every suite this holder acquired, once each, with its name and version; one whose
  // release throws still has the others released.
  ~SuiteHolder() {
    for (int i = count_ - 1; i >= 0; --i) ReleaseSuite(basic_, held_[i].name, held_[i].version);
  }

  // The suite `name` at `version`, acquired on the first request of it, for a call of its
  // function `used`. Throws HostError{PF_Err_BAD_CALLBACK_PARAM} when the host fails, hands out
  // null, or hands out a suite whose `used` is null: a suite the effect cannot call is a missing
  // suite (one acquired so is still released).
  template <typename Suite, typename Function>
  const Suite* Acquire(const char* name, A_long version, Function Suite::*used) {
    const auto* suite = static_cast<const Suite*>(AcquireAny(name, version));
    if (suite->*used == nullptr) throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    return suite;
  }

 private:
  const void* AcquireAny(const char* name, A_long version) {
    for (int i = 0; i < count_; ++i)
      if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0)
        return held_[i].suite;
    if (count_ == static_cast<int>(held_.size())) throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    const void* suite = nullptr;
    if (basic_->AcquireSuite(name, version, &suite) != 0 || suite == nullptr)
      throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    held_[count_++] = {name, version, suite};
    return suite;
  }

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
