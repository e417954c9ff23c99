// SPDX-License-Identifier: GPL-2.0-or-later
// FramePattern: a frame's path from the pattern, zero-padded to the placeholder's width, and back
// from a path to its frame; a path without a placeholder has no pattern, one with two is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "../cli/frames/FramePattern.h"
#include "../support/ToolError.h"
#include "CaseName.h"

namespace {

using qz::cli::FramePattern;

struct PatternCase {
  const char* name;
  const char* pattern;
  int64_t frame;
  const char* path;
};

constexpr PatternCase kPatterns[] = {
    {"Hashes", "out/shot.####.png", 7, "out/shot.0007.png"},
    {"HashesOverflow", "shot.##.exr", 12345, "shot.12345.exr"},
    {"OneHash", "f#.tif", 0, "f0.tif"},
    {"Printf", "shot.%04d.png", 42, "shot.0042.png"},
    {"PrintfUnpadded", "%d.png", 9, "9.png"},
    {"Large", "s.####.png", INT64_MAX, "s.9223372036854775807.png"},
};

class FramePatternPathTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FramePatternPathTest, IsZeroPaddedToThePlaceholder) {
  const std::optional<FramePattern> pattern = FramePattern::Find(GetParam().pattern);
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->PathOf(GetParam().frame), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Patterns, FramePatternPathTest, ::testing::ValuesIn(kPatterns),
                         CaseName());

TEST(FramePatternTest, APathWithoutAPlaceholderHasNoneAndTwoAreRefused) {
  EXPECT_FALSE(FramePattern::Find("shot.png").has_value());
  for (const char* two : {"a.##.%04d.png", "a.##b##.png", "o.%04d.%d.png"})
    EXPECT_THROW(FramePattern::Find(two), qz::UsageError) << two;
}

// A pattern parses back exactly the paths it makes: zero-padded to its width, wider only for
// numbers that need it, any frame number of 64 bits.
TEST(FramePatternTest, ParsesBackOnlyThePathsItMakes) {
  struct Case {
    const char* pattern;
    const char* path;
    std::optional<int64_t> frame;
  };
  const Case kCases[] = {
      {"a.####.png", "a.0007.png", 7},
      {"a.####.png", "a.12345.png", 12345},
      {"a.####.png", "a.007.png", std::nullopt},
      {"a.####.png", "a.00007.png", std::nullopt},
      {"a.####.png", "a..png", std::nullopt},
      {"a.####.png", "a.00-1.png", std::nullopt},
      {"a.####.png", "a.+001.png", std::nullopt},
      {"a.####.png", "b.0007.png", std::nullopt},
      {"a.%d.png", "a.0.png", 0},
      {"a.%d.png", "a.05.png", std::nullopt},
      {"a.%d.png", "a.9223372036854775807.png", 9223372036854775807},
      {"a.%d.png", "a.9223372036854775808.png", std::nullopt},
      {"a1#.png", "a11.png", 1},
      {"a#.png", "a11.png", 11},
      {"f%03d", "f010", 10},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(FramePattern::Find(c.pattern)->FrameOf(c.path), c.frame)
        << c.pattern << " " << c.path;
}

}  // namespace
