// SPDX-License-Identifier: GPL-2.0-or-later
// The steps that every read and write of an image file takes, whole or in bands: the input opened
// and checked before any allocation, the images that hold its rows, and the header a codec writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Image.h"

namespace qz::io {

// A file opened for reading, its header checked as every read checks it before allocating.
struct OpenedInput {
  InputFile file;
  const Codec& codec;
  std::unique_ptr<FrameReader> reader;
  ChannelLayout layout;
  PixelType type;  // of the frame read, as ReadOptions::depth asks

  OpenedInput(const std::string& path, const ReadOptions& options);

  const FileHeader& header() const { return reader->header(); }

 private:
  ChannelLayout Checked(const std::string& path, const ReadOptions& options);
};

// Whether images of the opened file's frame keep the file's odd codes (a 16-bit file read at 16
// bits), which the writer then reads with the frame (Image::WriteReadsFrame).
bool KeepsOddCodes(const OpenedInput& input);

// An image of `rows` rows of the opened file's frame: its pixels, and its odd codes where kept.
Image NewImage(const OpenedInput& input, int64_t rows, bool sequence);

// The header `codec` writes for the frame of `source`, `width` x `height`, as `options` ask.
// Throws naming `path` where `auto` would lose depth.
FileHeader HeaderToWrite(const Codec& codec, const FileHeader& source, int64_t width,
                         int64_t height, const WriteOptions& options, const std::string& path);

// Throws naming the file when a codec gave fewer rows than asked for.
void CheckRowsTaken(const OpenedInput& input, int64_t taken, int64_t rows);

}  // namespace qz::io
