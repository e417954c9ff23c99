// SPDX-License-Identifier: GPL-2.0-or-later
// TIFF through libtiff: strips or tiles, contiguous or planar, 8- and 16-bit integer, half and
// float samples, grey or RGB with alpha as an extra sample, and 1- to 8-bit grey or palette
// samples read as 8-bit; written as deflate strips.
// The reader is in TiffReader.cpp, the writer in TiffWriter.cpp, what both use in TiffShared.h.
#include "TiffShared.h"

namespace qz::io {

extern const Codec kTiffCodec{"TIFF",          ".tif .tiff",   tiff::IsTiff,
                              tiff::OpenTiff,  tiff::WritableTiff, tiff::WriteTiff,
                              tiff::WriteTiffInBands};

}  // namespace qz::io
