// SPDX-License-Identifier: GPL-2.0-or-later
// The image layer's public face: a file read into a frame, and a frame written to a file,
// through the codec that the file's contents or name select.
#pragma once

#include <cstdint>
#include <string>

#include "../support/ThreadPool.h"
#include "../support/ToolError.h"
#include "Codec.h"
#include "FileHeader.h"
#include "Frame.h"
#include "Samples.h"

namespace qz::io {

// The depth a frame is rendered at. kAuto follows the file: 8-bit files in 8-bit, other integer
// files in 16-bit, half and float files in float.
enum class Depth { kAuto, k8, k16, k32 };

// Polled between bands of rows; true asks the read or write to stop.
using StopCheck = bool (*)();

// A read or write abandoned because the stop check said so; any temporary file is removed.
struct StopRequested : ToolError {
  using ToolError::ToolError;
};

// The memory of the frames that a picture is read into and rendered into: recycled for one of a
// sequence, so that each picture reuses the pages of the ones before it instead of faulting in
// new ones (a single picture frees its input's pages before it is written, and so peaks lower
// without).
inline FrameMemory MemoryFor(bool sequence) {
  return sequence ? FrameMemory::kRecycled : FrameMemory::kFresh;
}

inline constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;
inline constexpr uint64_t kBandedFromPixels = uint64_t{3840} * 2160;
inline constexpr uint64_t kBandMemory = uint64_t{64} << 20;

struct ReadOptions {
  Depth depth = Depth::kAuto;
  uint64_t max_pixels = kDefaultMaxPixels;  // larger frames are refused before any allocation
  int subimage = -1;                        // the page or part to read; -1: the file must have one
  StopCheck should_stop = nullptr;          // null: never stop
  qz::support::ThreadPool* pool = nullptr;  // threads for the conversions; null: the caller's only
  bool sequence = false;                    // one frame of many: the frame in MemoryFor(true)
  // BandedFrame's choice: frames of at least banded_from pixels (a UHD frame's by default) go in
  // bands, whose frames in flight hold about band_memory bytes of pixels, or a quarter of the
  // frame's if less (more where a writer takes more rows together).
  uint64_t banded_from = kBandedFromPixels;
  uint64_t band_memory = kBandMemory;
};

// A frame as read: its pixels, the file's header, and what restores the file's own codes.
struct Image {
  Frame frame;
  FileHeader header;
  // For a 16-bit file read at 16 bits: where the file's code was odd (IsOddCode). Empty
  // otherwise.
  OddCodes odd_codes;

  // Whether WriteImage reads `frame`, to find what the effect left unchanged; only 16-bit files
  // need it. When not, the frame may be released once rendered, so that writing holds one frame.
  bool WriteReadsFrame() const { return !odd_codes.empty(); }
};

// Reads `path`: only a regular file; the codec by signature, then extension. Values reach the
// frame as a compositing host gives them: 8-bit and float as stored (float never clamped),
// 16-bit codes through HostValueOf16, grey as R=G=B, a missing alpha opaque, alpha as stored
// (never premultiplied or divided). Throws ToolError naming the file for an unreadable, truncated or
// inconsistent file, a frame over max_pixels (naming its size and --max-pixels), a channel set
// other than Y, Y+A, RGB, RGBA (naming the channels), a multi-subimage file without a subimage
// (naming the count); StopRequested when stopped.
Image ReadImage(const std::string& path, const ReadOptions& options);

struct WriteOptions {
  Depth depth = Depth::kAuto;  // the output's sample type: kAuto keeps the source file's
  Compression compression = Compression::kAuto;
  StopCheck should_stop = nullptr;
  qz::support::ThreadPool* pool = nullptr;
};

// Writes `result` (the source's size) to `path` with the source file's channels, sample type (or
// the one options.depth names), profile and codec data, as its extension's codec can store them.
// A sample equal to the source frame's is written with the source file's own code, so what the
// effect copies is exact. Through OutputFile: a failure of any kind throws ToolError naming
// `path` and leaves any existing file byte for byte as it was, and no temporary file.
void WriteImage(const std::string& path, const Frame& result, const Image& source,
                const WriteOptions& options);

// Throws ToolError naming `path` when no codec writes its extension; loads nothing for the
// built-in formats.
void CheckWritable(const std::string& path);

}  // namespace qz::io
