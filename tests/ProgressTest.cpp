// SPDX-License-Identifier: GPL-2.0-or-later
// Progress: off a terminal, silence until one summary line at the end; on a terminal, a bar
// redrawn in place that is full at the last frame, ended by a newline before the summary.
#include <gtest/gtest.h>

#include <string>

#include "../cli/run/Progress.h"

namespace {

using qz::cli::Progress;

std::string Printed(bool terminal, int frames, int done) {
  testing::internal::CaptureStderr();
  Progress progress(frames, terminal);
  for (int f = 0; f < done; ++f) progress.FrameDone();
  progress.Finish();
  return testing::internal::GetCapturedStderr();
}

TEST(ProgressTest, OffATerminalPrintsOneSummaryLine) {
  const std::string printed = Printed(false, 3, 3);
  EXPECT_EQ(printed.rfind("qz-threshold: 3 of 3 frames in ", 0), 0u) << printed;
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
}

TEST(ProgressTest, OnATerminalTheBarIsFullAtTheLastFrame) {
  const std::string printed = Printed(true, 4, 4);
  EXPECT_NE(printed.find("\r[" + std::string(30, '#') + "] 4/4 frames, "), std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" left \nqz-threshold: 4 of 4 frames in "), std::string::npos) << printed;
}

TEST(ProgressTest, TheSummaryCountsTheFramesDoneOfAll) {
  const std::string printed = Printed(false, 5, 2);
  EXPECT_NE(printed.find("qz-threshold: 2 of 5 frames in "), std::string::npos) << printed;
}

}  // namespace
