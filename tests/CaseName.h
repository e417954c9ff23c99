// SPDX-License-Identifier: GPL-2.0-or-later
// Names parameterised tests after the `name` field of their case.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};
