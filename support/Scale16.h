// SPDX-License-Identifier: GPL-2.0-or-later
// 16-bit codes (0..65535, as files and OpenFX short images hold them) to the compositing host's
// 16-bit range 0..32768 and back, and the one bit per sample that restores a code the effect
// left unchanged. Closed forms without a division or a branch, so that loops over samples
// vectorize.
#pragma once

#include <cstdint>

namespace qz::support {

// A 16-bit code in the host's 0..32768 range, and a host value back as a code. The map is
// many-to-one (each host value has one or two codes); HostValueOf16(FileValueOf16(h)) == h.
// HostValueOf16(v) is v * 32768 + 32767 over 65535, which rounds to (v + 1) / 2 for every code;
// FileValueOf16(h) is min(h, 32768) * 65535 + 16384 over 32768, which is twice that, less one
// above 16384.
constexpr uint16_t HostValueOf16(uint16_t v) { return static_cast<uint16_t>((v + 1u) >> 1); }
constexpr uint16_t FileValueOf16(uint16_t h) {
  const uint32_t clamped = h < 32768u ? h : 32768u;
  return static_cast<uint16_t>(2 * clamped - (clamped > 16384u ? 1u : 0u));
}
// Whether `v` is not the code FileValueOf16 gives back for its host value: the one bit per sample
// that restores a 16-bit code the effect left unchanged. Those are the odd codes below 32768 and
// the even ones above it.
constexpr bool IsOddCode(uint16_t v) { return (v & 1u) != (v > 32768u ? 1u : 0u); }
// The code for host value `h` when the original code was odd: the other code that maps to `h`,
// one below FileValueOf16(h) up to 16384 and one above it beyond (65534 from 32768 on, which has
// no other code).
constexpr uint16_t OddCodeOf(uint16_t h) {
  return static_cast<uint16_t>(h > 16384u ? 2u * (h < 32767u ? h : 32767u) : 2u * h - 1u);
}

}  // namespace qz::support
