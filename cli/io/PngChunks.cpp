// The PNG chunk walk: chunk headers read by position, so that libspng's stream is not disturbed,
// and only the few chunks the tool keeps or needs read whole.
#include "PngChunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace imageio {

namespace {

// The metadata chunks kept, together, at most this large: a header claiming more costs an
// error, not the memory it claims.
constexpr uint64_t kMetadataLimit = uint64_t{64} << 20;
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;  // PNG's own bound on a chunk's length
constexpr uint32_t kMostFrames = 1 << 20;

uint32_t Big32(const uint8_t* in) {
  return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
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

PngChunkWalk WalkPngChunks(InputFile& file) {
  PngChunkWalk walk;
  uint64_t kept_bytes = 0;
  bool seen_idat = false;
  for (uint64_t at = 8;;) {
    uint8_t head[8];
    if (!file.ReadAt(at, head, sizeof head)) break;
    const uint32_t length = Big32(head);
    char type[4];
    std::memcpy(type, head + 4, 4);
    if (length > kLongestChunk || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) seen_idat = true;
    if (std::memcmp(type, "fcTL", 4) == 0 && !seen_idat) walk.default_image_is_frame = true;
    if (std::memcmp(type, "acTL", 4) == 0 && length == 8) {
      uint8_t control[8];
      if (!file.ReadAt(at + 8, control, sizeof control)) break;
      walk.animation_frames = Big32(control);
    }
    if (IsMetadata(type)) {
      const std::string name(type, 4);
      kept_bytes += length;
      if (kept_bytes > kMetadataLimit)
        file.Fail("cannot read: its metadata chunks are larger than " +
                  std::to_string(kMetadataLimit >> 20) + " MiB");
      PngChunk chunk{{type[0], type[1], type[2], type[3]}, std::vector<uint8_t>(length)};
      uint8_t crc[4];
      if (!file.ReadAt(at + 8, chunk.data.data(), length) ||
          !file.ReadAt(at + 8 + length, crc, sizeof crc))
        break;
      const uLong sum = crc32_z(crc32(0, head + 4, 4), chunk.data.data(), length);
      if (sum != Big32(crc))
        file.Fail("cannot read: not a valid PNG (its " + name + " chunk's CRC does not match)");
      walk.metadata.push_back(std::move(chunk));
    }
    at += uint64_t{length} + 12;
  }
  return walk;
}

}  // namespace imageio
