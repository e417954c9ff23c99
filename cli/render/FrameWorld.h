// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's glue between the image library and the minihost: host worlds over image frames'
// rows, so that the effect renders from and into the frames' own memory, nothing copied.
#pragma once

#include "../../image/Frame.h"
#include "../../minihost/Host.h"
#include "../../minihost/World.h"

namespace qz::cli {

// The world format of frames of `type`.
PF_PixelFormat FormatOf(io::PixelType type);

// A world of the frame's format and size whose rows are the frame's: what the effect writes into
// it is in the frame. Valid while the frame lives and is not assigned another. Throws
// std::invalid_argument for a frame whose size or rows do not fit a world's 32-bit fields.
qz::minihost::World WorldOver(io::Frame& frame);

// Renders `input` into `output` (of its size and type) at `time` by `path` through `host`, over
// worlds of their rows, as Host::RenderFrame renders (and returns, and throws).
PF_Err RenderFrame(qz::minihost::Host& host, qz::minihost::RenderPath path,
                   const qz::minihost::FrameTime& time, io::Frame& input, io::Frame& output);

}  // namespace qz::cli
