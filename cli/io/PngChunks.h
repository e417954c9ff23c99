// The chunks of a PNG that the tool reads itself, beside libspng: the animation control that
// makes a file an animated PNG, and the metadata chunks a PNG output keeps as they were stored.
#pragma once

#include <cstdint>
#include <vector>

#include "ImageFiles.h"
#include "PngEncoder.h"

namespace imageio {

struct PngChunkWalk {
  uint32_t animation_frames = 0;        // acTL's frame count; 0 for a still PNG
  bool default_image_is_frame = false;  // an fcTL precedes the first IDAT
  std::vector<PngChunk> metadata;       // eXIf, tEXt, zTXt, iTXt in the file's order

  // The images the file holds: the default image, and the animation's frames beside it unless
  // the default image is the first of them.
  int Images() const;
};

// Walks every chunk header of `file` (a PNG whose signature was checked) by position, reading the
// data of acTL and of the metadata chunks only, and stopping at IEND, at the file's end or at a
// chunk that cannot be one, which libspng then reports. Throws ToolError naming the file for a
// metadata chunk whose CRC does not match or that is larger than a PNG reader keeps.
PngChunkWalk WalkPngChunks(InputFile& file);

}  // namespace imageio
