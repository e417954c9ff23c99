// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic threshold end to end, through qz-threshold render: the threshold printed renders
// the same frame when given back, whatever --invert and --blend; NaN left out of the histogram and
// counted in the report; and chosen per frame, over a window of frames or over the sequence, the
// same on one job as on four.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../cli/frames/SliderArgument.h"
#include "../effect/Values.h"
#include "CliFixture.h"
#include "StoredImage.h"

using namespace qz::cli;

namespace {

using OIIO::TypeDesc;

class AutoThresholdCommandTest : public CliTest {};

// The threshold an automatic run printed, as the tool's own slider value ("slider 0.587891").
std::string PrintedSlider(const ToolResult& result) {
  const size_t at = result.out.find("slider ");
  if (at == std::string::npos) return "";
  return result.out.substr(at + 7, result.out.find(' ', at + 7) - at - 7);
}

// An automatic threshold is printed, and rendering with the printed value gives the same frame,
// at every depth; --invert and --blend leave it as it is; a float frame's NaN are left out of the
// histogram and counted in the report.
TEST_F(AutoThresholdCommandTest, AutoThresholdPrintsAValueThatRendersTheSame) {
  std::vector<float> hdr = RandomValues<float>(140, 21);
  for (size_t i : {0, 1, 2, 4, 5, 6}) hdr[i] = std::numeric_limits<float>::quiet_NaN();  // RGB
  WriteStored(Path("in.exr"), 7, 5, 4, TypeDesc::FLOAT, hdr);
  WriteStored(Path("in.png"), 7, 5, 4, TypeDesc::UINT8, RandomValues<uint8_t>(140, 22));
  WriteStored(Path("in.tif"), 7, 5, 4, TypeDesc::UINT16, RandomValues<uint16_t>(140, 23));
  for (const char* input : {"in.png", "in.tif", "in.exr"})
    for (const char* method : {"auto", "auto:triangle", "auto:percentile:30"}) {
      SCOPED_TRACE(std::string(input) + " " + method);
      const std::string out = Path(std::string("auto-") + input);
      const ToolResult result = RunCli({"render", Path(input), "-o", out, "--threshold", method,
                                        "--channel", "saturation", "--report", Path("r.json")});
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out.find("qz-threshold: threshold "), std::string::npos) << result.out;
      const std::string slider = PrintedSlider(result);
      const std::string again = Path(std::string("again-") + input);
      ASSERT_EQ(RunCli({"render", Path(input), "-o", again, "--threshold", slider, "--channel",
                        "saturation"})
                    .status,
                0)
          << slider;
      EXPECT_EQ(ReadStored(out), ReadStored(again));
      // Inverting and blending change the output, never the threshold found.
      const ToolResult mixed =
          RunCli({"render", Path(input), "-o", again, "--threshold", method, "--channel",
                  "saturation", "--invert", "--blend", "30%"});
      ASSERT_EQ(mixed.status, 0) << mixed.err;
      EXPECT_EQ(PrintedSlider(mixed), slider);
      const nlohmann::json report = nlohmann::json::parse(std::ifstream(Path("r.json")));
      const nlohmann::json& frame = report["frames"].at(0);
      EXPECT_EQ(frame["file"], Path(input));
      EXPECT_EQ(qz::effect::ToFixed(std::stod(slider)), frame["slider_16_16"]);
      EXPECT_EQ(frame["percent"], frame["slider"].get<double>() * 100);
      if (std::string(input) == "in.exr") {
        EXPECT_GE(frame["non_finite"], 2) << frame;
      }
    }
  ExpectNoTemporaryFiles();
}

// A sequence whose brightness steps once (frame 6) and otherwise flickers by -d, 0, +d: per
// frame the threshold flickers; over the sequence it is one; a window of 3 holds each shot's
// unflickered value and changes at the cut. Four jobs give what one gives.
TEST_F(AutoThresholdCommandTest, AutoThresholdOverFramesWindowsAndTheSequence) {
  const int kOffsets[12] = {6, -6, 0, 6, -6, 0, 0, 6, -6, 0, 6, -6};
  for (int f = 0; f < 12; ++f) {
    const int base = f < 6 ? 40 : 110;
    std::vector<uint8_t> grey(64 * 16);
    for (size_t i = 0; i < grey.size(); ++i)
      grey[i] = static_cast<uint8_t>(base + kOffsets[f] + (i % 3 == 0 ? 90 : 0) + i % 7);
    WriteStored(Path("in." + std::to_string(100 + f) + ".png"), 64, 16, 1, TypeDesc::UINT8, grey);
  }
  std::map<std::string, std::vector<int>> levels;
  for (const char* over : {"frame", "window:3", "sequence"})
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(over) + " jobs " + jobs);
      const std::string report = Path(std::string("r-") + over + jobs + ".json");
      const std::string out = Path(std::string("out-") + over + jobs + ".###.png");
      const ToolResult result =
          RunCli({"render", Path("in.###.png"), "-o", out, "--frames", "100-111", "--threshold",
                  "auto", "--auto-over", over, "--jobs", jobs, "--report", report});
      ASSERT_EQ(result.status, 0) << result.err;
      const nlohmann::json frames = nlohmann::json::parse(std::ifstream(report))["frames"];
      std::vector<int> found;
      for (const auto& frame : frames) found.push_back(frame["level"]);
      ASSERT_EQ(found.size(), 12u);
      if (levels.count(over)) {
        EXPECT_EQ(found, levels[over]);
      }
      levels[over] = found;
      // A range is printed when the frames' values differ.
      EXPECT_EQ(result.out.find("..") != std::string::npos, std::string(over) != "sequence")
          << result.out;
    }
  for (const std::string over : {"frame", "window:3", "sequence"})
    for (int f = 0; f < 12; ++f) {
      const std::string number = std::to_string(100 + f);
      EXPECT_EQ(ReadStored(Path("out-" + over + "1." + number + ".png")),
                ReadStored(Path("out-" + over + "4." + number + ".png")))
          << over << " " << number;
    }
  const std::vector<int>& frame = levels["frame"];
  EXPECT_NE(frame[0], frame[1]);  // the flicker shows per frame
  EXPECT_EQ(std::set<int>(levels["sequence"].begin(), levels["sequence"].end()).size(), 1u);
  const std::vector<int>& window = levels["window:3"];
  for (int f = 1; f < 6; ++f) EXPECT_EQ(window[f], frame[2]) << f;  // shot one, unflickered
  for (int f = 6; f < 11; ++f) EXPECT_EQ(window[f], frame[6]) << f;  // shot two, at once
  EXPECT_GT(frame[6], frame[5]);
}

}  // namespace
