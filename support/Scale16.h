// 16-bit codes (0..65535, as files and OpenFX short images hold them) to the compositing host's
// 16-bit range 0..32768 and back, and the one bit per sample that restores a code the effect
// left unchanged.
#pragma once

#include <cstdint>

namespace qz::support {

// A 16-bit code in the host's 0..32768 range, and a host value back as a code. The map is
// many-to-one (each host value has one or two codes); HostValueOf16(FileValueOf16(h)) == h.
constexpr uint16_t HostValueOf16(uint16_t v) {
  return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u);
}
constexpr uint16_t FileValueOf16(uint16_t h) {
  return static_cast<uint16_t>(((h < 32768u ? h : 32768u) * 65535u + 16384u) / 32768u);
}
// Whether `v` is not the code FileValueOf16 gives back for its host value: the one bit per sample
// that restores a 16-bit code the effect left unchanged.
constexpr bool IsOddCode(uint16_t v) { return FileValueOf16(HostValueOf16(v)) != v; }
// The code for host value `h` when the original code was odd: the other code that maps to `h`.
constexpr uint16_t OddCodeOf(uint16_t h) {
  const uint16_t even = FileValueOf16(h);
  return even < 65535 && HostValueOf16(static_cast<uint16_t>(even + 1)) == h
             ? static_cast<uint16_t>(even + 1)
             : static_cast<uint16_t>(even - 1);
}

}  // namespace qz::support
