// Frames read from image files into host worlds, and results written back, through OpenImageIO.
// Values reach the effect as a host gives them: 8-bit and float values as stored (float never
// clamped), 16-bit values scaled to the host's 0 to 32768, grey as R=G=B, a missing alpha opaque,
// alpha unassociated as stored.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

#include "../minihost/World.h"

enum class Depth { kAuto, k8, k16, k32 };

// A 16-bit file value in the host's 16-bit range, and a host value back in the file's range.
constexpr A_u_short HostValueOf16(uint16_t v) {
  return static_cast<A_u_short>((v * 32768u + 32767u) / 65535u);
}
constexpr uint16_t FileValueOf16(A_u_short v) {
  return static_cast<uint16_t>(((v < 32768u ? v : 32768u) * 65535u + 16384u) / 32768u);
}

struct Frame {
  minihost::World world;
  OIIO::ImageSpec output_header;  // how to write the result: the input's channels and pixel type
};

// Reads `path` at `depth` (auto follows the file: 8-bit in 8-bit, other integers in 16-bit, half
// and float in float). Throws ToolError naming the file for an unreadable file or one that is not
// grey, grey and alpha, RGB or RGBA.
Frame ReadFrame(const std::string& path, Depth depth);

// Writes the world's pixels to `path` with `header`, through a temporary file beside it that is
// renamed into place: a failure leaves any existing file as it was. Throws ToolError naming the
// file.
void WriteFrame(const std::string& path, const minihost::World& world,
                const OIIO::ImageSpec& header);
