// SPDX-License-Identifier: GPL-2.0-or-later
// The 16-bit row conversions against Scale16.h's per-sample definitions, for every layout and for
// widths on each side of a block of sixteen pixels: each host value, each odd-code bit, each code
// written back, and every one of the 65536 codes coming back as it was when the effect left it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../image/Rows16.h"
#include "../support/Scale16.h"
#include "CaseName.h"

namespace {

using qz::io::FileRow16;
using qz::io::HostRow16;
using qz::support::FileValueOf16;
using qz::support::HostValueOf16;
using qz::support::IsOddCode;
using qz::support::OddCodeOf;

struct LayoutCase {
  const char* name;
  size_t channels;
  int sources[4];  // the file channel of each host slot: alpha, red, green, blue
  int slots[4];    // the host slot of each file channel
};

constexpr LayoutCase kLayouts[] = {
    {"Rgb", 3, {-1, 0, 1, 2}, {1, 2, 3}},
    {"Rgba", 4, {3, 0, 1, 2}, {1, 2, 3, 0}},
    {"Grey", 1, {-1, 0, 0, 0}, {1}},
    {"GreyAlpha", 2, {1, 0, 0, 0}, {1, 0}},
    {"AlphaFirst", 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {"Bgr", 3, {-1, 2, 1, 0}, {3, 2, 1}},
};

// Widths around the sixteen pixels of a block, and one wide enough for every code.
constexpr int64_t kWidths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 16384 + 9};

// `width` pixels of codes: every code in order from a random start, the codes at the edges of the
// host's range first.
std::vector<uint16_t> CodesOf(int64_t width, size_t channels, unsigned seed) {
  std::vector<uint16_t> codes(size_t(width) * channels);
  static constexpr uint16_t kEdges[] = {0,     1,     2,     16383, 16384, 16385, 32767,
                                        32768, 32769, 49151, 65533, 65534, 65535};
  const uint16_t start = uint16_t(std::mt19937(seed)());
  for (size_t i = 0; i < codes.size(); ++i)
    codes[i] = i < std::size(kEdges) ? kEdges[i] : uint16_t(start + i);
  return codes;
}

class Rows16Test : public ::testing::TestWithParam<LayoutCase> {};

// Each host sample is HostValueOf16 of its slot's code (65535's for a missing alpha), and each
// odd-code bit says IsOddCode of that code; bits already set stay set.
TEST_P(Rows16Test, HostRowsAreThePerSampleConversion) {
  const LayoutCase& l = GetParam();
  for (const int64_t width : kWidths) {
    SCOPED_TRACE(std::to_string(width) + " pixels");
    const std::vector<uint16_t> codes = CodesOf(width, l.channels, unsigned(width));
    std::vector<uint16_t> host(size_t(width) * 4 + 8, 0xBEEF);
    const size_t words = size_t(width + 15) / 16;
    std::vector<uint64_t> odd(words, 0), kept(words, uint64_t{1} << 63 | 1);
    HostRow16(codes.data(), l.channels, l.sources, width, host.data(), odd.data());
    HostRow16(codes.data(), l.channels, l.sources, width, host.data(), kept.data());
    for (int64_t x = 0; x < width; ++x)
      for (int slot = 0; slot < 4; ++slot) {
        const int source = l.sources[slot];
        const uint16_t code = source < 0 ? 65535 : codes[size_t(x) * l.channels + size_t(source)];
        const size_t i = size_t(x) * 4 + size_t(slot);
        ASSERT_EQ(host[i], HostValueOf16(code)) << "pixel " << x << " slot " << slot;
        ASSERT_EQ((odd[i / 64] >> (i % 64)) & 1, uint64_t{IsOddCode(code)})
            << "pixel " << x << " slot " << slot << " code " << code;
      }
    for (size_t w = 0; w < words; ++w) EXPECT_EQ(kept[w], odd[w] | (uint64_t{1} << 63 | 1));
    for (size_t i = size_t(width) * 4; i < host.size(); ++i) ASSERT_EQ(host[i], 0xBEEF) << i;
  }
}

// Written back, a sample the effect left as the source's gets the source's own code, and any other
// FileValueOf16 of its value; nothing is written past the row. Half the samples are changed, to
// values beside the source's and across the host's range.
TEST_P(Rows16Test, FileRowsKeepTheCodesTheEffectLeft) {
  const LayoutCase& l = GetParam();
  for (const int64_t width : kWidths) {
    SCOPED_TRACE(std::to_string(width) + " pixels");
    const std::vector<uint16_t> codes = CodesOf(width, l.channels, unsigned(width) + 1);
    std::vector<uint16_t> source(size_t(width) * 4);
    std::vector<uint64_t> odd(size_t(width + 15) / 16, 0);
    HostRow16(codes.data(), l.channels, l.sources, width, source.data(), odd.data());
    std::vector<uint16_t> result = source;
    std::mt19937 rng{unsigned(width)};
    for (uint16_t& v : result)
      if (rng() % 2) v = rng() % 4 ? uint16_t(v ^ 1) : uint16_t(rng() % 32800);
    std::vector<uint16_t> with(codes.size() + 8, 0xBEEF), without(with);
    FileRow16(result.data(), source.data(), odd.data(), l.slots, l.channels, width, with.data());
    FileRow16(result.data(), nullptr, nullptr, l.slots, l.channels, width, without.data());
    for (int64_t x = 0; x < width; ++x)
      for (size_t c = 0; c < l.channels; ++c) {
        const size_t i = size_t(x) * 4 + size_t(l.slots[c]), at = size_t(x) * l.channels + c;
        const bool left = result[i] == source[i] && ((odd[i / 64] >> (i % 64)) & 1);
        ASSERT_EQ(without[at], FileValueOf16(result[i])) << "pixel " << x << " channel " << c;
        ASSERT_EQ(with[at], left ? OddCodeOf(result[i]) : FileValueOf16(result[i]))
            << "pixel " << x << " channel " << c << " value " << result[i];
        // A file channel that feeds a host slot comes back as it was wherever it was left.
        if (result[i] == source[i] && l.sources[l.slots[c]] == int(c)) {
          ASSERT_EQ(with[at], codes[at]) << "pixel " << x << " channel " << c;
        }
      }
    for (size_t i = codes.size(); i < with.size(); ++i) {
      ASSERT_EQ(with[i], 0xBEEF) << i;
      ASSERT_EQ(without[i], 0xBEEF) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Rows16Test, ::testing::ValuesIn(kLayouts), CaseName());

}  // namespace
