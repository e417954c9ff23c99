// SPDX-License-Identifier: GPL-2.0-or-later
// A minihost driving the linked-in MainEntry, set up like a fresh effect instance, with helpers
// to set parameters and render one frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../aex/entry/MainEntry.h"
#include "../minihost/Host.h"
#include "../effect/Channel.h"
#include "../aex/params/ParamIndex.h"

struct Params {
  double threshold = 0.5;
  A_long channel = static_cast<A_long>(qz::effect::Channel::kLuminance);
  bool invert = false;
  PF_Fixed blend = 0;
};

inline void SetParams(qz::minihost::Host& host, const Params& p) {
  host.SetParam(qz::params::PARAM_THRESHOLD, static_cast<A_long>(p.threshold * 65536));
  host.SetParam(qz::params::PARAM_CHANNEL, p.channel);
  host.SetParam(qz::params::PARAM_INVERT, p.invert);
  host.SetParam(qz::params::PARAM_BLEND, p.blend);
}

// The host calls of a command that start with `prefix`.
inline int CountCalls(const qz::minihost::CommandRecord& record, const std::string& prefix) {
  return static_cast<int>(std::count_if(record.calls.begin(), record.calls.end(), [&](auto& c) {
    return c.rfind(prefix, 0) == 0;
  }));
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.Setup(), PF_Err_NONE); }
  void TearDown() override {
    for (const auto& v : host.TakeViolations()) ADD_FAILURE() << v.ToString();
  }

  qz::minihost::Host host{MainEntry};
};
