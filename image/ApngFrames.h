// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of an animated PNG beyond its default image, each read as a player shows it: the
// frames before it drawn and disposed of in turn on a canvas that starts transparent.
#pragma once

#include <memory>

#include "Codec.h"
#include "PngChunks.h"

namespace qz::io {

// A reader of frame `frame` (from 0, in the order of the file's fcTL chunks) of the animated PNG
// `file`, whose chunks `walk` found. The frame is 8- or 16-bit RGBA, as the file's bit depth.
// Throws ToolError naming the file for a frame that is missing or lies outside the canvas.
std::unique_ptr<FrameReader> OpenApngFrame(InputFile& file, PngChunkWalk walk, int frame);

}  // namespace qz::io
