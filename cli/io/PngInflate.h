// A PNG's image data inflated whole with libdeflate, about three times zlib's speed, then
// unfiltered and handed over in bands: for frames whose rows hold their samples as stored.
#pragma once

#include <vector>

#include "Codec.h"
#include "ImageFiles.h"
#include "PngChunks.h"

namespace imageio {

// Decodes the frame of `file` (a PNG that is not interlaced, has 8 or 16-bit samples, no palette
// and no colour key; `header` its width, height, type and channels; `data` where its IDAT chunks'
// data lies) into `sink`, 16-bit samples in host order. Only when the compressed data and the inflated rows together need no more
// memory than the frame's world, so that decoding holds less than a render does. Returns false,
// having given the sink nothing, when it does not decode this way (too large, or anything wrong
// with the data: a bad checksum, a short or bad stream, an unknown filter), so that the caller's
// own decoder reads the file and reports what is wrong as it always has.
bool InflateWholeFrame(InputFile& file, const FileHeader& header,
                       const std::vector<PngDataPiece>& data, RowSink& sink);

}  // namespace imageio
