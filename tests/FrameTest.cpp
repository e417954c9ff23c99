// SPDX-License-Identifier: GPL-2.0-or-later
// The image library's frames: rows one after another at each pixel type, fresh frames zeroed, a
// sequence's recycled frames in the memory that a released frame of their size left, and sizes
// below one pixel refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "../image/Frame.h"

namespace {

using qz::io::Frame;
using qz::io::FrameMemory;
using qz::io::PixelType;

TEST(Frame, RowsFollowEachOtherAndAFreshFrameIsZero) {
  const std::pair<PixelType, size_t> kTypes[] = {
      {PixelType::k8, 4}, {PixelType::k16, 8}, {PixelType::kFloat, 16}};
  for (const auto& [type, pixel] : kTypes) {
    EXPECT_EQ(qz::io::PixelBytes(type), pixel);
    const Frame frame(type, 5, 3);
    EXPECT_EQ(frame.row_bytes(), 5 * pixel);
    EXPECT_EQ(frame.Row(2) - frame.Row(0), static_cast<ptrdiff_t>(10 * pixel));
    EXPECT_TRUE(std::all_of(frame.Row(0), frame.Row(0) + 15 * pixel, [](uint8_t b) { return !b; }));
  }
  Frame frame(PixelType::k16, 5, 3);
  frame.At<qz::io::Pixel16>(4, 2) = {1, 2, 3, 4};
  EXPECT_EQ(frame.Row(2)[4 * 8 + 2], 2) << "red follows alpha";
  EXPECT_EQ(frame.At<qz::io::Pixel16>(3, 2).red, 0);
}

TEST(Frame, ARecycledFrameTakesTheMemoryAReleasedOneOfItsSizeLeft) {
  const uint8_t* released = nullptr;
  {
    Frame first(PixelType::k8, 17, 5, FrameMemory::kRecycled);
    first.Row(4)[3] = 7;
    released = first.Row(0);
  }
  // Kept, so still mapped: neither a fresh frame nor one of another size can be given it.
  const Frame fresh(PixelType::k8, 17, 5);
  const Frame other(PixelType::k8, 17, 6, FrameMemory::kRecycled);
  EXPECT_NE(fresh.Row(0), released);
  EXPECT_NE(other.Row(0), released);
  const Frame again(PixelType::k8, 17, 5, FrameMemory::kRecycled);
  EXPECT_EQ(again.Row(0), released);
  EXPECT_EQ(again.Row(4)[3], 7) << "a recycled frame holds what the released one left";
}

TEST(Frame, RefusesSizesBelowOnePixel) {
  for (const auto& [width, height] : {std::pair{0, 1}, {1, 0}, {-3, 2}})
    EXPECT_THROW(Frame(PixelType::kFloat, width, height), std::invalid_argument)
        << width << "x" << height;
}

}  // namespace
