// SPDX-License-Identifier: GPL-2.0-or-later
// The page's settings as the preview reads them: every frame of the sequence, the first and the
// last included, and none outside it; and the render command line that renders what they show.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../support/ToolError.h"
#include "../cli/preview/PreviewSettings.h"

using namespace qz::cli;

namespace {

PreviewSettings WithFrame(const char* frame) {
  return ParseSettings(
      [&](const char* name) -> std::optional<std::string> {
        if (frame != nullptr && std::string(name) == "frame") return frame;
        return std::nullopt;
      },
      FrameRange{3, 7}, true);
}

TEST(PreviewSettingsTest, EveryFrameOfTheSequenceFromTheFirstToTheLast) {
  EXPECT_EQ(WithFrame(nullptr).frame, 3);
  for (const char* frame : {"3", "5", "7"}) EXPECT_EQ(WithFrame(frame).frame, std::stoll(frame));
}

TEST(PreviewSettingsTest, AFrameOutsideTheSequenceIsRefusedNamingTheRange) {
  for (const char* frame : {"2", "8", "-1", "9223372036854775808"}) {
    try {
      WithFrame(frame);
      ADD_FAILURE() << frame << " accepted";
    } catch (const qz::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "Frame: '" + std::string(frame) +
                                           "' is not a frame of the sequence; give 3 to 7");
    }
  }
}

// Values written so that they read back exactly, words quoted for a shell, and the automatic
// threshold's span named only where it is not the default's.
TEST(PreviewCommandLineTest, RendersWhatThePreviewShows) {
  PreviewSettings settings;
  settings.threshold = {0.1 + 0.2, 0.1 + 0.2};  // not the shortest decimal: written to read back
  settings.channel = qz::effect::Channel::kSaturation;
  settings.invert = true;
  settings.blend = 0.25;
  EXPECT_EQ(RenderCommandLine({"it's/-in.png", std::nullopt, std::nullopt}, settings),
            "qz-threshold render 'it'\\''s/-in.png' -o 'it'\\''s/-in-threshold.png' "
            "--threshold 0.30000000000000004 --channel saturation --invert --blend 0.25");
  EXPECT_EQ(RenderCommandLine({"-in.####.exr", FrameRange{3, 9}, "my fx.so"}, PreviewSettings{}),
            "qz-threshold render './-in.####.exr' -o './-in.####-threshold.exr' --frames 3-9 "
            "--threshold 0.5 --channel luminance --blend 0 --plugin 'my fx.so'");
  // An automatic threshold names its span only where it is not the default's.
  PreviewSettings automatic;
  automatic.auto_threshold = AutoThreshold{AutoMethod::kPercentile, 25};
  automatic.over = {AutoOver::kWindow, 5};
  EXPECT_EQ(RenderCommandLine({"in.#.png", FrameRange{1, 9}, std::nullopt}, automatic),
            "qz-threshold render 'in.#.png' -o 'in.#-threshold.png' --frames 1-9 "
            "--threshold auto:percentile:25 --auto-over window:5 --channel luminance --blend 0");
  automatic.over = {AutoOver::kSequence};
  automatic.threshold = {0.2, 0.8, true};
  automatic.auto_threshold.reset();
  EXPECT_EQ(RenderCommandLine({"in.#.png", FrameRange{1, 9}, std::nullopt}, automatic),
            "qz-threshold render 'in.#.png' -o 'in.#-threshold.png' --frames 1-9 "
            "--threshold 0.2:0.8 --channel luminance --blend 0");
}

}  // namespace
