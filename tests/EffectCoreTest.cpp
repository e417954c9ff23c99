// SPDX-License-Identifier: GPL-2.0-or-later
// The effect core on plain arrays: every channel, invert, blend and threshold, in both memory
// orders at each depth, gives the frame the compositing host's module renders in the minihost;
// rows may be padded or run bottom-up; the blend is the host blend's arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../effect/Blend.h"
#include "../effect/Render.h"
#include "../validator/RandomFrames.h"
#include "HostFixture.h"

namespace {

using qz::minihost::RenderPath;
using qz::minihost::World;
using qz::effect::Channel;
using qz::effect::Order;
using qz::effect::Rows;
using qz::effect::Values;

// The ends, the middle and an odd value of the range, and values outside it that a host may send.
constexpr int32_t kThresholds[] = {0, 0x8000, 0x10000, 0x5A5B, -0x100, 0x18000, 0x7FFFFFFF};
constexpr int32_t kBlends[] = {0, 0x4000, 0x10000};
// The four, and popup values outside them, which leave the output as it was.
constexpr Channel kChannels[] = {Channel::kLuminance, Channel::kRgb, Channel::kSaturation,
                                 Channel::kAlpha, Channel{0}, Channel{5}};

std::string Describe(const Values& v, Order order) {
  return "threshold " + std::to_string(v.threshold) + " channel " +
         std::to_string(static_cast<int>(v.channel)) + (v.invert ? " inverted" : "") + " blend " +
         std::to_string(v.blend) + (order == Order::kArgb ? " ARGB" : " RGBA");
}

// A world's pixels as packed rows in `order`: ARGB as the world holds them, or RGBA.
template <typename Sample>
std::vector<Sample> Packed(const World& world, Order order) {
  std::vector<Sample> samples;
  for (A_long y = 0; y < world.height(); ++y) {
    const auto* row = reinterpret_cast<const Sample*>(world.Row(y));
    for (A_long x = 0; x < world.width(); ++x) {
      const Sample* p = row + 4 * x;
      if (order == Order::kArgb) samples.insert(samples.end(), {p[0], p[1], p[2], p[3]});
      else samples.insert(samples.end(), {p[1], p[2], p[3], p[0]});
    }
  }
  return samples;
}

template <typename Sample>
class EffectCoreTest : public HostFixture {
 protected:
  static PF_PixelFormat Format() {
    if constexpr (sizeof(Sample) == 1) return PF_PixelFormat_ARGB32;
    else if constexpr (sizeof(Sample) == 2) return PF_PixelFormat_ARGB64;
    else return PF_PixelFormat_ARGB128;
  }

  // The module's frame in the minihost for `v`, as packed rows in `order`.
  std::vector<Sample> ModuleFrame(World& in, const Values& v, Order order) {
    host.SetParam(qz::params::PARAM_THRESHOLD, v.threshold);
    host.SetParam(qz::params::PARAM_CHANNEL, static_cast<A_long>(v.channel));
    host.SetParam(qz::params::PARAM_INVERT, v.invert);
    host.SetParam(qz::params::PARAM_BLEND, v.blend);
    World out(Format(), in.width(), in.height());
    EXPECT_EQ(host.RenderFrame(RenderPath::kClassic, {}, in, out), PF_Err_NONE);
    return Packed<Sample>(out, order);
  }

  void CheckEveryCase() {
    World in(Format(), 19, 9);  // rows of four-pixel blocks and an odd rest
    qz::validator::FillRandom(in, 17);
    for (const Order order : {Order::kArgb, Order::kRgba}) {
      const std::vector<Sample> source = Packed<Sample>(in, order);
      const auto row_bytes = static_cast<std::ptrdiff_t>(4 * in.width() * sizeof(Sample));
      for (const Channel channel : kChannels)
        for (const bool invert : {false, true})
          for (const int32_t blend : kBlends)
            for (const int32_t threshold : kThresholds) {
              const Values v{threshold, channel, invert, blend};
              // As the host's fresh output world holds it, for channels that write nothing.
              std::vector<Sample> core =
                  Packed<Sample>(World(Format(), in.width(), in.height()), order);
              qz::effect::Render<Sample>(v, order, {source.data(), row_bytes},
                                         {core.data(), row_bytes}, in.width(), in.height());
              const std::vector<Sample> module = ModuleFrame(in, v, order);
              ASSERT_EQ(std::memcmp(core.data(), module.data(), core.size() * sizeof(Sample)), 0)
                  << Describe(v, order);
            }
    }
  }

  // Padded rows run bottom-up (negative row bytes) give the packed frame, and nothing outside
  // each row's pixels is written.
  void CheckPaddedRowsBottomUp() {
    constexpr int64_t kWidth = 9, kHeight = 4, kStride = 4 * kWidth + 6;
    World in(Format(), kWidth, kHeight);
    qz::validator::FillRandom(in, 5);
    const std::vector<Sample> packed = Packed<Sample>(in, Order::kRgba);
    std::vector<Sample> source(kStride * kHeight), padded(kStride * kHeight, Sample(7));
    for (int64_t y = 0; y < kHeight; ++y)
      std::memcpy(&source[(kHeight - 1 - y) * kStride], &packed[y * 4 * kWidth],
                  4 * kWidth * sizeof(Sample));
    const auto stride_bytes = static_cast<std::ptrdiff_t>(kStride * sizeof(Sample));
    const auto last = static_cast<std::ptrdiff_t>((kHeight - 1) * kStride);
    const Values v{0x5A5B, Channel::kSaturation, false, 0x4000};
    qz::effect::Render<Sample>(v, Order::kRgba, {source.data() + last, -stride_bytes},
                               {padded.data() + last, -stride_bytes}, kWidth, kHeight);
    std::vector<Sample> expected(packed.size());
    const auto row_bytes = static_cast<std::ptrdiff_t>(4 * kWidth * sizeof(Sample));
    qz::effect::Render<Sample>(v, Order::kRgba, {packed.data(), row_bytes},
                               {expected.data(), row_bytes}, kWidth, kHeight);
    for (int64_t y = 0; y < kHeight; ++y) {
      const Sample* row = &padded[(kHeight - 1 - y) * kStride];
      EXPECT_EQ(std::memcmp(row, &expected[y * 4 * kWidth], 4 * kWidth * sizeof(Sample)), 0)
          << "row " << y;
      for (int64_t i = 4 * kWidth; i < kStride; ++i) EXPECT_EQ(row[i], Sample(7)) << "row " << y;
    }
  }
};

using Samples = ::testing::Types<uint8_t, uint16_t, float>;
TYPED_TEST_SUITE(EffectCoreTest, Samples);

TYPED_TEST(EffectCoreTest, AgreesWithTheModuleInEveryCase) { this->CheckEveryCase(); }
TYPED_TEST(EffectCoreTest, PaddedRowsBottomUp) { this->CheckPaddedRowsBottomUp(); }

// The host blend's arithmetic at its rounding points: half rounds up, and float is not rounded.
TEST(BlendTest, HostArithmetic) {
  using qz::effect::BlendSample;
  EXPECT_EQ(BlendSample<uint8_t>(0, 255, 0x4000), 64);   // 63.75 rounds up
  EXPECT_EQ(BlendSample<uint8_t>(255, 0, 0x4000), 191);  // 191.25 rounds down
  EXPECT_EQ(BlendSample<uint8_t>(0, 1, 0x8000), 1);      // exactly a half rounds up
  EXPECT_EQ(BlendSample<uint8_t>(200, 100, 1), 200);
  EXPECT_EQ(BlendSample<uint16_t>(32768, 0, 0xFFFE), 1);  // 0.99997 of the way to 0
  EXPECT_EQ(BlendSample<uint16_t>(65535, 65535, 0x8000), 65535);
  EXPECT_EQ(BlendSample<float>(1.0f, 0.0f, 0x4000), 0.75f);
  EXPECT_EQ(BlendSample<float>(0.1f, 0.7f, 0x5555), 0.1f + (0.7f - 0.1f) * (0x5555 / 65536.0f));
}

// The row blend, in vectors, against the one-sample arithmetic: every pair of 8-bit samples,
// 16-bit samples at the ends and at random, and float's specials, at ratios from the least to
// the most that blend.
template <typename Sample>
void CheckBlendRow(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  for (const int32_t r : {1, 0x4000, 0x8000, 0xABCD, 0xFFFE, 0xFFFF}) {
    std::vector<Sample> row(a.size());
    qz::effect::BlendRow(a.data(), b.data(), r, row.data(), static_cast<int64_t>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
      const Sample expected = qz::effect::BlendSample(a[i], b[i], r);
      ASSERT_EQ(std::memcmp(&row[i], &expected, sizeof expected), 0)
          << "ratio " << r << " of " << a[i] << " and " << b[i];
    }
  }
}

TEST(BlendTest, RowsAgreeWithOneSample) {
  std::vector<uint8_t> a8, b8;
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      a8.push_back(uint8_t(x));
      b8.push_back(uint8_t(y));
    }
  CheckBlendRow(a8, b8);

  std::mt19937 rng(3);
  std::vector<uint16_t> a16, b16;
  for (int i = 0; i < 20000; ++i) {
    a16.push_back(qz::validator::Random16(rng));
    b16.push_back(qz::validator::Random16(rng));
  }
  a16.push_back(65535);  // the largest sum of products
  b16.push_back(65535);
  CheckBlendRow(a16, b16);

  std::vector<float> af, bf;
  for (int i = 0; i < 20000; ++i) {
    af.push_back(qz::validator::SpecialOrRandomFloat(rng));
    bf.push_back(qz::validator::SpecialOrRandomFloat(rng));
  }
  CheckBlendRow(af, bf);
}

}  // namespace
