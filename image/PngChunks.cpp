// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG chunk walk: chunk headers read by position through a window read ahead, so that
// libspng's stream is not disturbed and a chunk costs no read of its own, and only the few chunks
// the tool keeps or needs read whole.
#include "PngChunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ReadWindow.h"

namespace qz::io {

namespace {

// The metadata chunks kept, together, at most this large: a header claiming more costs an
// error, not the memory it claims.
constexpr uint64_t kMetadataLimit = uint64_t{64} << 20;
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;  // PNG's own bound on a chunk's length
constexpr uint32_t kMostFrames = 1 << 20;

uint32_t Big32(const uint8_t* in) {
  return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
}

bool Is(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The data of the chunk at `at` of `length` bytes; false when the file ends first.
bool ChunkData(ReadWindow& file, uint64_t at, uint32_t length, std::vector<uint8_t>& data) {
  data.resize(length);
  return file.ReadAt(at + 8, data.data(), length);
}

// Records what an animated PNG's frames need of the chunk at `at`: the header and palette, each
// frame's control, and where its data lies. False when the file ends first.
bool WalkFrameChunk(ReadWindow& file, const char* type, uint64_t at, uint32_t length,
                    PngChunkWalk& walk) {
  if (Is(type, "IHDR")) return ChunkData(file, at, length, walk.ihdr);
  if (Is(type, "PLTE") || Is(type, "tRNS")) {
    walk.frame_chunks.push_back({{type[0], type[1], type[2], type[3]}, {}});
    return ChunkData(file, at, length, walk.frame_chunks.back().data);
  }
  if (Is(type, "fcTL") && length == 26) {
    std::vector<uint8_t> c;
    if (!ChunkData(file, at, length, c)) return false;
    ApngFrame frame;
    frame.width = Big32(&c[4]), frame.height = Big32(&c[8]);
    frame.x = Big32(&c[12]), frame.y = Big32(&c[16]);
    frame.dispose = c[24], frame.blend = c[25];
    walk.frames.push_back(std::move(frame));
  }
  const bool idat = Is(type, "IDAT") && walk.default_image_is_frame;
  if ((idat || (Is(type, "fdAT") && length >= 4)) && !walk.frames.empty())
    walk.frames.back().data.push_back({at + (idat ? 8 : 12), length - (idat ? 0 : 4)});
  return true;
}

bool IsMetadata(const char* type) {
  for (const char* kept : {"eXIf", "tEXt", "zTXt", "iTXt"})
    if (std::memcmp(type, kept, 4) == 0) return true;
  return false;
}

}  // namespace

int PngChunkWalk::Images() const {
  if (animation_frames == 0) return 1;
  return static_cast<int>(std::min(animation_frames, kMostFrames)) +
         (default_image_is_frame ? 0 : 1);
}

PngChunkWalk WalkPngChunks(InputFile& input) {
  ReadWindow file(input);
  PngChunkWalk walk;
  uint64_t kept_bytes = 0;
  bool seen_idat = false, idat_ended = false, idat_split = false;
  walk.ends_early = true;  // until the walk stops for another reason
  for (uint64_t at = 8;;) {
    uint8_t head[8];
    if (!file.ReadAt(at, head, sizeof head)) break;
    const uint32_t length = Big32(head);
    char type[4];
    std::memcpy(type, head + 4, 4);
    if (length > kLongestChunk || std::memcmp(type, "IEND", 4) == 0) {
      walk.ends_early = false;
      break;
    }
    // A chunk the file does not hold ends the walk before any memory is taken for it.
    if (at + 12 + uint64_t{length} > input.size()) break;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      idat_split = idat_split || idat_ended;
      walk.image_data.push_back({at + 8, length});
      seen_idat = true;
    } else if (seen_idat) {
      idat_ended = true;
    }
    if (Is(type, "fcTL") && !seen_idat) walk.default_image_is_frame = true;
    if (std::memcmp(type, "acTL", 4) == 0 && length == 8) {
      uint8_t control[8];
      if (!file.ReadAt(at + 8, control, sizeof control)) break;
      walk.animation_frames = Big32(control);
    }
    if (walk.animation_frames != 0 || Is(type, "IHDR") || Is(type, "PLTE") || Is(type, "tRNS"))
      if (!WalkFrameChunk(file, type, at, length, walk)) break;
    if (IsMetadata(type)) {
      const std::string name(type, 4);
      kept_bytes += length;
      if (kept_bytes > kMetadataLimit)
        input.Fail("cannot read: its metadata chunks are larger than " +
                  std::to_string(kMetadataLimit >> 20) + " MiB");
      PngChunk chunk{{type[0], type[1], type[2], type[3]}, std::vector<uint8_t>(length)};
      uint8_t crc[4];
      if (!file.ReadAt(at + 8, chunk.data.data(), length) ||
          !file.ReadAt(at + 8 + length, crc, sizeof crc))
        break;
      const uLong sum = crc32_z(crc32(0, head + 4, 4), chunk.data.data(), length);
      if (sum != Big32(crc))
        input.Fail("cannot read: not a valid PNG (its " + name + " chunk's CRC does not match)");
      walk.metadata.push_back(std::move(chunk));
    }
    at += uint64_t{length} + 12;
  }
  if (idat_split) walk.image_data.clear();
  return walk;
}

}  // namespace qz::io
