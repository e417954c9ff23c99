// The page's settings as the preview reads them: every frame of the sequence, the first and the
// last included, and none outside it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../cli/ToolError.h"
#include "../cli/preview/PreviewSettings.h"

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
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), "Frame: '" + std::string(frame) +
                                           "' is not a frame of the sequence; give 3 to 7");
    }
  }
}

}  // namespace
