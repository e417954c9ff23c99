// SPDX-License-Identifier: GPL-2.0-or-later
// The format table: which codec reads a file (by its first bytes, then its extension) and which
// writes one (by its extension), including the OpenImageIO module for every other format.
#pragma once

#include <string>

#include "Codec.h"

namespace qz::io {

// The codec for reading `file`: the one whose signature its first bytes carry, else the one its
// extension names, else the OpenImageIO module's (loaded now). Throws ToolError naming the file
// when none reads it.
const Codec& CodecForReading(InputFile& file);

// The codec for writing `path`, by its extension (case-insensitive), else the OpenImageIO
// module's if it writes that extension. Throws ToolError naming the path when none writes it.
const Codec& CodecForWriting(const std::string& path);

// Tells the format table where the OpenImageIO module is, before any file is read or written:
// `path` is loaded the first time a file needs the module. An empty path says there is none, and
// `missing` why ("qz-threshold-oiio.so not found: looked for A, then B"), which a file that needs
// the module is then refused with. Until told, the table knows of no module.
void SetOiioModulePath(std::string path, std::string missing = "");

// The codecs built into the tool, in the order they are tried. Each lives in its own file
// (PngCodec.cpp, ...) as `extern const Codec kPngCodec;` and has one row in Formats.cpp.
extern const Codec kPngCodec;
extern const Codec kTiffCodec;
extern const Codec kExrCodec;
extern const Codec kJpegCodec;
extern const Codec kWebpCodec;
extern const Codec kPnmCodec;

// The header of a format of 8- or 16-bit samples in the order Y, Y+A, RGB or RGBA (PNG,
// Netpbm): `wanted` with any other type stored as 16 bits. A Codec::writable.
FileHeader WritableAsIntegers(const FileHeader& wanted);

}  // namespace qz::io
