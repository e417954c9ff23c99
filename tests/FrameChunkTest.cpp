// SPDX-License-Identifier: GPL-2.0-or-later
// --chunk K/N: parsing, and the chunks of a frame range covering it in order, every frame once,
// with sizes that differ by at most one.
#include <gtest/gtest.h>

#include <climits>

#include "../cli/frames/FrameChunk.h"
#include "../support/ToolError.h"
#include "CaseName.h"

using namespace qz::cli;

namespace {

struct ChunkCase {
  const char* name;
  FrameRange range;
  int count;
};
// Ranges include both ends. 3-12 is 10 frames, so 4 chunks cannot be equal; 7-9 leaves 5 of 8
// chunks empty; 0-99999 in 997 chunks gives 300 of 101 frames and 697 of 100.
constexpr ChunkCase kChunkCases[] = {
    {"OneChunk", {1, 24}, 1},
    {"EvenSplit", {1, 24}, 4},
    {"UnevenSplit", {3, 12}, 4},
    {"OneFrameEach", {0, 4}, 5},
    {"MoreChunksThanFrames", {7, 9}, 8},
    {"SingleFrame", {5, 5}, 3},
    {"NearTheTop", {INT_MAX - 9, INT_MAX}, 3},
    {"ManyChunks", {0, 99999}, 997},
};

class FrameChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(FrameChunkTest, CoverTheRangeInOrderOnce) {
  const ChunkCase& c = GetParam();
  const long long frames = static_cast<long long>(c.range.last) - c.range.first + 1;
  // The first frame no chunk has covered yet. Each chunk must start exactly there, which rules out
  // gaps and overlaps together.
  long long next = c.range.first, empty = 0;
  for (int k = 1; k <= c.count; ++k) {
    const std::optional<FrameRange> chunk = FramesOfChunk(c.range, {k, c.count});
    if (!chunk) {
      // Empty chunks come last, and only when there are fewer frames than chunks.
      EXPECT_EQ(next, static_cast<long long>(c.range.last) + 1) << k;
      ++empty;
      continue;
    }
    EXPECT_EQ(chunk->first, next) << k;
    const long long size = static_cast<long long>(chunk->last) - chunk->first + 1;
    EXPECT_TRUE(size == frames / c.count || size == frames / c.count + 1) << k << ": " << size;
    // Widened before adding: the last chunk of NearTheTop ends at INT_MAX, where an int would
    // overflow.
    next = static_cast<long long>(chunk->last) + 1;
  }
  // Catches chunks that stop short of the range's end, which the checks in the loop would let
  // pass.
  EXPECT_EQ(next, static_cast<long long>(c.range.last) + 1);
  EXPECT_EQ(empty, std::max(0LL, c.count - frames));
}

INSTANTIATE_TEST_SUITE_P(Ranges, FrameChunkTest, ::testing::ValuesIn(kChunkCases), CaseName());

// The sizes checked above could come in any order; this pins the longer chunks to the front.
TEST(FrameChunk, LongerChunksComeFirst) {
  // 10 frames in 4 chunks: 3, 3, 2, 2.
  const FrameRange expected[] = {{3, 5}, {6, 8}, {9, 10}, {11, 12}};
  for (int k = 1; k <= 4; ++k) {
    const std::optional<FrameRange> chunk = FramesOfChunk({3, 12}, {k, 4});
    ASSERT_TRUE(chunk) << k;
    EXPECT_EQ(chunk->first, expected[k - 1].first) << k;
    EXPECT_EQ(chunk->last, expected[k - 1].last) << k;
  }
}

TEST(FrameChunk, ParsesKOfN) {
  const FrameChunk chunk = ParseFrameChunk("3/8");
  EXPECT_EQ(chunk.index, 3);
  EXPECT_EQ(chunk.count, 8);
  EXPECT_EQ(chunk.Name(), "3/8");
  // Malformed text, an index outside 1 to N, a count of zero and a count too large for an int are
  // all refused.
  for (const char* bad : {"", "3", "0/4", "5/4", "1/0", "-1/4", "1/-4", "a/4", "1/4x", "1//4",
                          " 1/4", "1/99999999999"}) {
    try {
      ParseFrameChunk(bad);
      ADD_FAILURE() << "'" << bad << "' was accepted";
    } catch (const qz::UsageError& e) {
      // The message must quote the argument as given.
      EXPECT_NE(std::string(e.what()).find("--chunk: '" + std::string(bad) + "'"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
