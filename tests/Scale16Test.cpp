// The 16-bit code conversions of support/Scale16.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "../support/Scale16.h"

namespace {

using qz::support::FileValueOf16;
using qz::support::HostValueOf16;

// The conversions between 16-bit files and the host's 16-bit range, at their edges.
TEST(SixteenBitConversion, ScalesToTheHostsRangeAndBack) {
  const std::pair<uint16_t, uint16_t> kIn[] = {{0, 0},         {1, 1},         {2, 1},
                                                {3, 2},         {32767, 16384}, {32768, 16384},
                                                {65534, 32767}, {65535, 32768}};
  for (const auto& [file, host] : kIn) EXPECT_EQ(HostValueOf16(file), host) << file;
  const std::pair<uint16_t, uint16_t> kOut[] = {{0, 0},         {1, 2},         {16384, 32768},
                                                 {32767, 65533}, {32768, 65535}, {32769, 65535},
                                                 {65535, 65535}};
  for (const auto& [host, file] : kOut) EXPECT_EQ(FileValueOf16(host), file) << host;
  for (unsigned h = 0; h <= 32768; ++h)
    ASSERT_EQ(HostValueOf16(FileValueOf16(static_cast<uint16_t>(h))), h) << "round trip " << h;
}

}  // namespace
