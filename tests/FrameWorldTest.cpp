// SPDX-License-Identifier: GPL-2.0-or-later
// Worlds over the image library's frames: at each depth the world's format and size are the
// frame's and its rows are the frame's own, so what the effect writes is in the frame.
#include <gtest/gtest.h>

#include "../cli/render/FrameWorld.h"

namespace {

using qz::io::Frame;
using qz::io::PixelType;

TEST(FrameWorld, IsTheFramesRowsAtItsDepth) {
  const std::pair<PixelType, PF_PixelFormat> kDepths[] = {{PixelType::k8, PF_PixelFormat_ARGB32},
                                                          {PixelType::k16, PF_PixelFormat_ARGB64},
                                                          {PixelType::kFloat,
                                                           PF_PixelFormat_ARGB128}};
  for (const auto& [type, format] : kDepths) {
    Frame frame(type, 5, 3);
    const qz::minihost::World world = qz::cli::WorldOver(frame);
    EXPECT_EQ(world.format(), format);
    EXPECT_EQ(qz::minihost::FormatOf(*world.get()), format) << "what the world suite reports";
    EXPECT_EQ(world.width(), 5);
    EXPECT_EQ(world.height(), 3);
    EXPECT_EQ(static_cast<size_t>(world.get()->rowbytes), frame.row_bytes());
    for (A_long y = 0; y < 3; ++y) EXPECT_EQ(world.Row(y), frame.Row(y));
  }
  Frame frame(PixelType::k16, 5, 3);
  qz::minihost::World world = qz::cli::WorldOver(frame);
  world.At<PF_Pixel16>(4, 2) = {1, 2, 3, 4};
  EXPECT_EQ(frame.At<qz::io::Pixel16>(4, 2).blue, 4);
  EXPECT_EQ(frame.At<qz::io::Pixel16>(3, 2).blue, 0);
}

}  // namespace
