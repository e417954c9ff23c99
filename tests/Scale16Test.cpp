// SPDX-License-Identifier: GPL-2.0-or-later
// The 16-bit code conversions of support/Scale16.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "../support/Scale16.h"

namespace {

using qz::support::FileValueOf16;
using qz::support::HostValueOf16;
using qz::support::IsOddCode;
using qz::support::OddCodeOf;

// The conversions between 16-bit files and the host's 16-bit range, at their edges.
TEST(SixteenBitConversion, ScalesToTheHostsRangeAndBack) {
  // Pairs are {file, host}. A file code is scaled by 32768/65535 and rounded to nearest: 3 gives
  // 1.50002, so 2, while 65534 gives 32767.49999, so 32767.
  const std::pair<uint16_t, uint16_t> kIn[] = {{0, 0},         {1, 1},         {2, 1},
                                                {3, 2},         {32767, 16384}, {32768, 16384},
                                                {65534, 32767}, {65535, 32768}};
  for (const auto& [file, host] : kIn) EXPECT_EQ(HostValueOf16(file), host) << file;
  // Pairs are {host, file}. 16384 gives 32767.5, which rounds up to 32768; host values above 32768
  // are clamped to 65535 instead of wrapping.
  const std::pair<uint16_t, uint16_t> kOut[] = {{0, 0},         {1, 2},         {16384, 32768},
                                                 {32767, 65533}, {32768, 65535}, {32769, 65535},
                                                 {65535, 65535}};
  for (const auto& [host, file] : kOut) EXPECT_EQ(FileValueOf16(host), file) << host;
  // Only this direction is lossless, as file codes are about twice as fine: file 1 becomes host 1
  // and then file 2.
  for (unsigned h = 0; h <= 32768; ++h)
    ASSERT_EQ(HostValueOf16(FileValueOf16(static_cast<uint16_t>(h))), h) << "round trip " << h;
}

// The closed forms against the rounded divisions they stand for, at every code and host value.
TEST(SixteenBitConversion, ClosedFormsEqualTheRoundedDivisions) {
  const auto host_of = [](uint32_t v) {
    return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u);
  };
  const auto file_of = [](uint32_t h) {
    return static_cast<uint16_t>(((h < 32768 ? h : 32768) * 65535u + 16384u) / 32768u);
  };
  for (uint32_t v = 0; v < 65536; ++v) {
    const auto code = static_cast<uint16_t>(v);
    ASSERT_EQ(HostValueOf16(code), host_of(v)) << v;
    ASSERT_EQ(IsOddCode(code), file_of(host_of(v)) != code) << v;
    ASSERT_EQ(FileValueOf16(code), file_of(v)) << v;
    // The other code of host value v: one beside its even code that maps back to v.
    const uint16_t even = file_of(v);
    const auto other = static_cast<uint16_t>(
        even < 65535 && host_of(even + 1u) == v ? even + 1u : even - 1u);
    ASSERT_EQ(OddCodeOf(code), other) << v;
  }
}

}  // namespace
