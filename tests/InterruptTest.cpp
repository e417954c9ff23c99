// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupts in process, in a program of their own, since an interrupt is never taken back: the
// first signal asks for no new frame and says so, the second abandons the frames in flight, and
// each of the six signals counts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "../cli/run/Interrupt.h"

namespace {

using qz::cli::Abandoned;
using qz::cli::CatchInterrupts;
using qz::cli::Interrupted;

TEST(InterruptTest, TheFirstStopsNewFramesAndTheSecondAbandonsThoseInFlight) {
  CatchInterrupts("first\n", "second\n");
  EXPECT_FALSE(Interrupted());
  testing::internal::CaptureStderr();
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(Interrupted());
  EXPECT_FALSE(Abandoned());
  ASSERT_EQ(std::raise(SIGUSR2), 0);
  EXPECT_TRUE(Abandoned());
  ASSERT_EQ(std::raise(SIGINT), 0);  // a third says nothing more, and the process lives on
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\n");
}

}  // namespace
