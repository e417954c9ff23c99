// SPDX-License-Identifier: GPL-2.0-or-later
// ScopedSuite: one suite acquired straight from the basic suite, for a caller that goes on
// without it when it is missing; released when its scope ends, on every path, an exception
// crossing a host's callback included.
#pragma once

#include "BasicSuite.h"
#include "../../hostapi/aex/PF_Suites.h"

namespace qz::hostapi {

class ScopedSuite {
 public:
  // Asks `basic` for the suite `name` at `version`; nothing is asked of a basic suite that is
  // not usable.
  ScopedSuite(SPBasicSuite* basic, const char* name, A_long version)
      : basic_(basic), name_(name), version_(version) {
    if (Usable(basic_)) acquired_ = basic_->AcquireSuite(name_, version_, &suite_) == 0;
  }
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  // Releases the suite whenever the host handed out a pointer, whatever its result said.
  ~ScopedSuite() {
    if (suite_ != nullptr) ReleaseSuite(basic_, name_, version_);
  }

  // The suite, for a call of its function `used`; null when the host did not hand it out with
  // success or it lacks `used`: a suite the caller cannot call is a missing suite.
  template <typename Suite, typename Function>
  const Suite* For(Function Suite::*used) const {
    const auto* suite = static_cast<const Suite*>(suite_);
    return acquired_ && suite != nullptr && suite->*used != nullptr ? suite : nullptr;
  }

 private:
  SPBasicSuite* basic_;
  const char* name_;  // a string literal of the caller
  A_long version_;
  const void* suite_ = nullptr;
  bool acquired_ = false;
};

}  // namespace qz::hostapi
