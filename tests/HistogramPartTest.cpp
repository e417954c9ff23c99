// SPDX-License-Identifier: GPL-2.0-or-later
// HistogramPart: the parts of a sequence's histogram, written by chunks, merged back to the whole
// sequence's, and refused by name when they do not make it or cannot be true.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../cli/auto/HistogramPart.h"
#include "../cli/commands/HistogramCommand.h"
#include "../image/Image.h"
#include "../effect/Values.h"
#include "../support/ToolError.h"
#include "CliFixture.h"
#include "StoredImage.h"

using namespace qz::cli;

namespace {

using OIIO::TypeDesc;

class HistogramPartTest : public CliTest {};

// Histograms of chunks, 8-bit and float (whose bins the merge rebins), merge to the histogram of
// the whole sequence, however the sequence is split.
TEST_F(HistogramPartTest, OfChunksMergeToTheWhole) {
  for (int f = 1; f <= 7; ++f) {
    const std::string number = "000" + std::to_string(f);
    WriteStored(Path("in." + number + ".png"), 5, 3, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(60, unsigned(f)));
    // Each frame's range differs, so that the chunks' float grids differ.
    std::vector<float> values = RandomValues<float>(60, unsigned(f));
    for (float& v : values) v *= float(f);
    WriteStored(Path("in." + number + ".exr"), 5, 3, 4, TypeDesc::FLOAT, values);
  }
  for (const char* extension : {".png", ".exr"}) {
    SCOPED_TRACE(extension);
    // The whole through the tool, the chunks in this process, which is quicker.
    const ToolResult result =
        RunCli({"histogram", Path(std::string("in.####") + extension), "--frames", "1-7",
                "--channel", "saturation", "-o", Path("whole.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    const MeasureHistogram whole = MergeHistogramParts(
        {Path("whole.json")}, {1, 7}, qz::effect::Channel::kSaturation, qz::io::kDefaultMaxPixels);
    EXPECT_EQ(whole.frames, 7u);
    for (int chunks : {2, 3, 7, 9}) {
      std::vector<std::string> parts;
      for (int k = chunks; k >= 1; --k) {  // in any order
        parts.push_back(Path("part" + std::to_string(k) + ".json"));
        WriteHistogram({Path(std::string("in.####") + extension),
                        parts.back(),
                        qz::effect::Channel::kSaturation,
                        {},
                        FrameRange{1, 7},
                        FrameChunk{k, chunks}});
      }
      EXPECT_EQ(ToJson(MergeHistogramParts(parts, {1, 7}, qz::effect::Channel::kSaturation,
                                           qz::io::kDefaultMaxPixels)),
                ToJson(whole))
          << chunks << " chunks";
    }
  }
}

// Parts that would choose another threshold than the whole sequence's are refused, naming the
// file and the frames.
TEST_F(HistogramPartTest, ThatDoNotMakeTheSequenceAreRefused) {
  for (int f = 1; f <= 4; ++f)
    WriteStored(Path("in.000" + std::to_string(f) + ".png"), 3, 2, 4, TypeDesc::UINT8,
                RandomValues<uint8_t>(24, unsigned(f)));
  const auto Part = [&](const std::string& name, std::vector<std::string> flags) {
    std::vector<std::string> args = {"histogram", Path("in.####.png"), "-o", Path(name)};
    args.insert(args.end(), flags.begin(), flags.end());
    EXPECT_EQ(RunCli(args).status, 0) << name;
    return Path(name);
  };
  const std::string one = Part("1.json", {"--frames", "1-4", "--chunk", "1/2"});
  const std::string two = Part("2.json", {"--frames", "1-4", "--chunk", "2/2"});
  const std::string all = Part("all.json", {"--frames", "1-4"});
  const std::string other_sequence = Part("other.json", {"--frames", "1-3", "--chunk", "2/2"});
  const std::string alpha = Part("alpha.json", {"--frames", "1-4", "--chunk", "2/2", "--channel",
                                                "alpha"});
  const std::string deep = Part("16.json", {"--frames", "1-4", "--chunk", "2/2", "--depth", "16"});
  std::ofstream(Path("garbage.json")) << "{\"sequence\": ";
  struct Refused {
    std::vector<std::string> parts;
    std::string message;
  };
  const Refused kRefused[] = {
      {{one}, "--histograms: no part measures frames 3-4"},
      {{two}, "--histograms: no part measures frames 1-2"},
      {{one, two, two}, "measures frame 3, which " + two + " measures too"},
      {{all, two}, two + ": measures frame 3, which " + all + " measures too"},
      {{one, other_sequence}, other_sequence + ": a part of frames 1-3, not of --frames 1-4"},
      {{one, alpha}, alpha + ": a histogram of alpha, not of --channel luminance"},
      {{one, deep}, deep + ": measured at depth 16, " + one + " at depth 8"},
      {{one, Path("garbage.json")}, Path("garbage.json") + ": "},
      {{one, Path("absent.json")}, Path("absent.json") + ": no such file"},
  };
  for (const Refused& refused : kRefused) {
    try {
      MergeHistogramParts(refused.parts, {1, 4}, qz::effect::Channel::kLuminance,
                          qz::io::kDefaultMaxPixels);
      ADD_FAILURE() << refused.message << ": accepted";
    } catch (const qz::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(refused.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(MergeHistogramParts({two, one}, {1, 4}, qz::effect::Channel::kLuminance,
                                qz::io::kDefaultMaxPixels)
                .frames,
            4u);
}

// Parts whose numbers cannot be true are refused before they choose a threshold, naming the file:
// more measures than their frames hold, a frame count that is not their range's, sums past 64
// bits, parts that share a boundary frame, and a file larger than any part, before it is parsed.
TEST_F(HistogramPartTest, ThatCannotBeTrueAreRefused) {
  const auto Part = [&](const std::string& name, FrameRange frames, uint64_t frame_count,
                        std::vector<std::pair<size_t, uint64_t>> counts) {
    HistogramPart part{{1, 4}, frames, {}};
    part.histogram.counts.assign(256, 0);
    part.histogram.frames = frame_count;
    for (const auto& [bin, count] : counts) part.histogram.counts[bin] = count;
    WriteHistogramPart(Path(name), part);
    return Path(name);
  };
  constexpr uint64_t kPixels = qz::io::kDefaultMaxPixels, kHalf = uint64_t{1} << 63;
  const std::string first = Part("first.json", {1, 2}, 2, {{10, 100}});
  const std::string last = Part("last.json", {3, 4}, 2, {{10, 100}});
  const std::string boundary = Part("boundary.json", {2, 4}, 3, {{10, 100}});
  const std::string crowded = Part("crowded.json", {3, 4}, 2, {{10, 2 * kPixels + 1}});
  const std::string full = Part("full.json", {3, 4}, 2, {{10, 2 * kPixels}});
  const std::string miscounted = Part("miscounted.json", {3, 4}, 3, {{10, 100}});
  const std::string half = Part("half.json", {1, 2}, 2, {{10, kHalf}});
  const std::string other_half = Part("other-half.json", {3, 4}, 2, {{200, kHalf}});
  const std::string wrapping = Part("wrapping.json", {3, 4}, 2, {{1, kHalf}, {2, kHalf}});
  // The last part's JSON after spaces, to a part's largest size and one byte past it.
  const std::vector<uint8_t> json = FileBytes(last);
  for (const auto& [name, bytes] : {std::pair{"largest.json", kMaxHistogramPartBytes},
                                    std::pair{"too-large.json", kMaxHistogramPartBytes + 1}})
    std::ofstream(Path(name)) << std::string(bytes - json.size(), ' ')
                              << std::string(json.begin(), json.end());
  struct Case {
    std::vector<std::string> parts;
    uint64_t max_pixels;
    std::string refusal;  // empty: merged
  };
  const Case kCases[] = {
      {{first, last}, kPixels, ""},
      {{first, full}, kPixels, ""},
      {{first, Path("largest.json")}, kPixels, ""},
      {{half, last}, UINT64_MAX, ""},
      {{first, boundary}, kPixels, boundary + ": measures frame 2, which " + first + " measures too"},
      {{first, crowded}, kPixels,
       crowded + ": it counts 536870913 measures, more than 2 frames of at most --max-pixels "
                 "268435456 pixels hold (536870912)"},
      {{first, miscounted}, kPixels,
       miscounted + ": its histogram counts 3 frames, but its frames 3-4 are 2"},
      {{half, other_half}, UINT64_MAX,
       other_half + ": the histograms together count more measures than 64 bits hold"},
      {{first, wrapping}, UINT64_MAX,
       wrapping + ": histogram: its counts add up to more than 64 bits hold"},
      {{first, Path("too-large.json")}, kPixels,
       Path("too-large.json") + ": is 1048577 bytes; a histogram part is at most 1048576"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.parts.back());
    try {
      const MeasureHistogram merged =
          MergeHistogramParts(c.parts, {1, 4}, qz::effect::Channel::kLuminance, c.max_pixels);
      EXPECT_EQ(c.refusal, "") << "merged";
      EXPECT_EQ(merged.frames, 4u);
    } catch (const qz::ToolError& e) {
      EXPECT_NE(c.refusal, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

}  // namespace
