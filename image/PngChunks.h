// SPDX-License-Identifier: GPL-2.0-or-later
// The chunks of a PNG that the tool reads itself, beside libspng: the animation control that
// makes a file an animated PNG, and the metadata chunks a PNG output keeps as they were stored.
#pragma once

#include <cstdint>
#include <vector>

#include "ImageFiles.h"
#include "PngEncoder.h"

namespace qz::io {

// Where the compressed data of a frame lies: its IDAT chunks' data, or its fdAT chunks' data past
// their sequence numbers.
struct PngDataPiece {
  uint64_t offset;
  uint32_t bytes;
};

// An animation frame, as its fcTL chunk places it on the canvas.
struct ApngFrame {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint8_t dispose = 0;  // after it is shown: 0 nothing, 1 cleared to transparent, 2 as before
  uint8_t blend = 0;    // 0 replaces the canvas under it, 1 is composed over it
  std::vector<PngDataPiece> data;
};

struct PngChunkWalk {
  uint32_t animation_frames = 0;        // acTL's frame count; 0 for a still PNG
  bool default_image_is_frame = false;  // an fcTL precedes the first IDAT
  std::vector<PngChunk> metadata;       // eXIf, tEXt, zTXt, iTXt in the file's order
  // The header, the chunks every frame's pixels need (PLTE, tRNS), and, of an animated PNG, the
  // frames in order.
  std::vector<uint8_t> ihdr;
  std::vector<PngChunk> frame_chunks;
  std::vector<ApngFrame> frames;
  // The default image's data: its IDAT chunks, when they follow one another as PNG requires
  // (empty when another chunk comes between two of them).
  std::vector<PngDataPiece> image_data;
  // Whether the walk stopped because the file ends: before a chunk's header or within a chunk,
  // rather than at IEND or at a chunk that cannot be one.
  bool ends_early = false;

  // The images the file holds: the default image, and the animation's frames beside it unless
  // the default image is the first of them.
  int Images() const;
};

// Walks every chunk header of `file` (a PNG whose signature was checked) by position, reading the
// data of the metadata chunks, of IHDR, PLTE and tRNS, and of an animation's acTL and fcTL chunks
// only (of IDAT and fdAT it notes where they lie), and stopping at IEND, at the file's end, at a
// chunk the file does not hold whole (before taking memory for it) or at a chunk that cannot be
// one, which libspng then reports. Throws ToolError naming the file for a
// metadata chunk whose CRC does not match or that is larger than a PNG reader keeps.
PngChunkWalk WalkPngChunks(InputFile& file);

}  // namespace qz::io
