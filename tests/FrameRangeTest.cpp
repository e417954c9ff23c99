// SPDX-License-Identifier: GPL-2.0-or-later
// --frames: the first and the last frame a range may hold, and every range just past them
// refused, naming the flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "../cli/frames/FramePattern.h"
#include "../support/ToolError.h"
#include "CaseName.h"

using namespace qz::cli;

namespace {

// Written out in the tables below as 9223372036854775807; one more no longer fits the type.
constexpr int64_t kTop = std::numeric_limits<int64_t>::max();

struct RangeCase {
  const char* name;
  const char* text;
  FrameRange range;
};
// Both ends are inclusive, so a range holds last - first + 1 frames: 0-9999999 is exactly
// kMaxFrames. The rows ending at kTop catch arithmetic that forms last + 1, which would overflow
// there.
const RangeCase kRanges[] = {
    {"FrameZero", "0", {0, 0}},
    {"OneFrame", "7", {7, 7}},
    {"FirstEqualsLast", "5-5", {5, 5}},
    {"MostFramesFromZero", "0-9999999", {0, kMaxFrames - 1}},
    {"TheLastFrameThereIs", "9223372036854775807", {kTop, kTop}},
    {"MostFramesAtTheTop", "9223372036844775808-9223372036854775807",
     {kTop - kMaxFrames + 1, kTop}},
};

class FrameRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FrameRangeTest, IsParsedWithItsBounds) {
  const FrameRange range = ParseFrameRange(GetParam().text);
  EXPECT_EQ(range.first, GetParam().range.first);
  EXPECT_EQ(range.last, GetParam().range.last);
}

INSTANTIATE_TEST_SUITE_P(Bounds, FrameRangeTest, ::testing::ValuesIn(kRanges), CaseName());

struct BadRangeCase {
  const char* name;
  const char* text;
  // Only a part of the expected error text, looked up as a substring.
  const char* message;
};
// The first two rows start or end one frame beyond the longest accepted ranges: 10000000 - 0 + 1 =
// 10000001.
const BadRangeCase kBadRanges[] = {
    {"OneFrameTooMany", "0-10000000", "'0-10000000' is 10000001 frames"},
    {"OneFrameTooManyAtTheTop", "9223372036844775807-9223372036854775807", "is 10000001 frames"},
    {"LastBeforeFirst", "5-4", "is not a frame range"},
    {"BelowZero", "-1", "is not a frame range"},
    {"PastTheTop", "9223372036854775808", "is not a frame range"},
    {"NoLast", "1-", "is not a frame range"},
};

class BadFrameRangeTest : public ::testing::TestWithParam<BadRangeCase> {};

TEST_P(BadFrameRangeTest, IsRefusedNamingTheFlag) {
  try {
    ParseFrameRange(GetParam().text);
    // Reached only when the parser returns without throwing; an exception of another type passes
    // the catch below and fails the test too.
    FAIL() << "accepted";
  } catch (const qz::UsageError& e) {
    // Checked apart from the row's message, so every refusal must carry the flag whatever its
    // reason.
    EXPECT_NE(std::string(e.what()).find("--frames: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, BadFrameRangeTest, ::testing::ValuesIn(kBadRanges), CaseName());

}  // namespace
