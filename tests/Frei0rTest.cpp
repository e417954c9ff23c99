// SPDX-License-Identifier: GPL-2.0-or-later
// The frei0r filter through its entry points, as a host calls them: what it says of itself, its
// parameters' defaults, clamping and ignored values, and frames rendered by the core with the
// 16.16 values the host's doubles become, out of place, in place and overlapping, in small frames
// and in rows of several hundred pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../effect/Render.h"
#include "../frei0r/Frei0rApi.h"
#include "../frei0r/Frei0rParameters.h"
#include "CaseName.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An instance made and destroyed as a host does.
class Instance {
 public:
  Instance(unsigned width, unsigned height) : instance_(f0r_construct(width, height)) {}
  ~Instance() { f0r_destruct(instance_); }
  // A copy would hold the same handle, and both destructors would hand it to f0r_destruct.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  f0r_instance_t get() const { return instance_; }
  void Set(int index, double value) { f0r_set_param_value(instance_, &value, index); }
  // A string parameter travels as the address of a char pointer. A null `value` therefore reaches
  // the filter as a valid address holding a null pointer, which is a different case from passing a
  // null address.
  void Set(int index, const char* value) {
    f0r_param_string string = const_cast<char*>(value);
    f0r_set_param_value(instance_, &string, index);
  }
  double Double(int index) const {
    // No parameter here reads back as -1, so a call that leaves `value` unwritten shows up in the
    // comparison.
    double value = -1;
    f0r_get_param_value(instance_, &value, index);
    return value;
  }
  std::string String(int index) const {
    f0r_param_string value = nullptr;
    f0r_get_param_value(instance_, &value, index);
    // The text is copied into the returned string, so a later Set on the instance cannot change
    // what the caller compares.
    return value;
  }

 private:
  f0r_instance_t instance_;
};

TEST(Frei0rPlugin, DescribesAnRgbaFilterWithFourParametersInOrder) {
  f0r_plugin_info_t info{};
  f0r_get_plugin_info(&info);
  EXPECT_STREQ(info.name, "QZ Threshold");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  // Fatal, unlike the checks around it, because the loop below relies on there being four
  // parameters. Their order matters as well: hosts and the other tests address parameters by index
  // alone.
  ASSERT_EQ(info.num_params, 4);
  const struct {
    const char* name;
    int type;
  } expected[] = {{"Threshold", F0R_PARAM_DOUBLE},
                  {"Channel", F0R_PARAM_STRING},
                  {"Invert", F0R_PARAM_BOOL},
                  {"Blend w. Original", F0R_PARAM_DOUBLE}};
  for (int i = 0; i < 4; ++i) {
    f0r_param_info_t param{};
    f0r_get_param_info(&param, i);
    EXPECT_STREQ(param.name, expected[i].name) << i;
    EXPECT_EQ(param.type, expected[i].type) << i;
  }
  // An index outside the four leaves the host's record as it was.
  for (int outside : {-1, 4}) {
    f0r_param_info_t param{"untouched", 77, nullptr};
    f0r_get_param_info(&param, outside);
    EXPECT_STREQ(param.name, "untouched");
    EXPECT_EQ(param.type, 77);
  }
}

TEST(Frei0rPlugin, StartsWithTheEffectsDefaults) {
  Instance instance(16, 8);
  ASSERT_NE(instance.get(), nullptr);
  EXPECT_EQ(instance.Double(0), 0.5);
  EXPECT_EQ(instance.String(1), "luminance");
  EXPECT_EQ(instance.Double(2), 0.0);
  EXPECT_EQ(instance.Double(3), 0.0);
}

// A zero width or height yields no instance. The calls that follow must neither crash nor change
// anything, which the two checks at the end confirm.
TEST(Frei0rPlugin, RefusesAnEmptyFrameAndIgnoresNullArguments) {
  EXPECT_EQ(f0r_construct(0, 8), nullptr);
  EXPECT_EQ(f0r_construct(8, 0), nullptr);
  f0r_destruct(nullptr);
  double value = 0.25;
  f0r_set_param_value(nullptr, &value, 0);
  // With no instance to read from, `value` must keep its 0.25.
  f0r_get_param_value(nullptr, &value, 0);
  f0r_update(nullptr, 0, nullptr, nullptr);
  Instance instance(8, 8);
  f0r_set_param_value(instance.get(), nullptr, 0);
  f0r_get_param_value(instance.get(), nullptr, 0);
  instance.Set(9, 0.25);
  f0r_update(instance.get(), 0, nullptr, nullptr);
  // Threshold still has its default, so neither the null value nor the 0.25 sent to index 9 landed
  // in parameter 0.
  EXPECT_EQ(instance.Double(0), 0.5);
  EXPECT_EQ(value, 0.25);
}

struct DoubleCase {
  const char* name;
  int index;
  double set;
  double expected;
};

// Infinities are clamped like other numbers out of range, while NaN leaves the default: 0.5 for
// threshold, 0 for invert and blend. Invert reads back as exactly 0 or 1, switching on at 0.5.
constexpr DoubleCase kDoubleCases[] = {
    {"ThresholdInRange", 0, 0.3721, 0.3721},
    {"ThresholdBelowZeroClamped", 0, -0.5, 0.0},
    {"ThresholdAboveOneClamped", 0, 1.5, 1.0},
    {"ThresholdInfinityClamped", 0, kInfinity, 1.0},
    {"ThresholdNaNIgnored", 0, kNaN, 0.5},
    {"InvertAtHalfIsOn", 2, 0.5, 1.0},
    {"InvertBelowHalfIsOff", 2, 0.49, 0.0},
    {"InvertNaNIgnored", 2, kNaN, 0.0},
    {"BlendInRange", 3, 0.25, 0.25},
    {"BlendAboveOneClamped", 3, 2.0, 1.0},
    {"BlendNegativeClamped", 3, -kInfinity, 0.0},
    {"BlendNaNIgnored", 3, kNaN, 0.0},
};

class Frei0rDoubles : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(Frei0rDoubles, AreClampedIntoZeroToOneOrIgnored) {
  const DoubleCase& c = GetParam();
  Instance instance(8, 8);
  instance.Set(c.index, c.set);
  // The comparison is exact, so the filter has to keep the host's double. Rebuilt from 16.16,
  // 0.3721 would come back as 24386 / 65536, about 0.372101, and fail.
  EXPECT_EQ(instance.Double(c.index), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rDoubles, ::testing::ValuesIn(kDoubleCases), CaseName());

struct ChannelCase {
  const char* name;
  const char* set;
  const char* expected;
};

// Names read back in lower case whatever case they were set in. A prefix is not a name: were "lum"
// accepted as luminance, the result would differ from the "rgb" set before it.
constexpr ChannelCase kChannelCases[] = {
    {"Rgb", "rgb", "rgb"},
    {"UpperCase", "SATURATION", "saturation"},
    {"MixedCase", "Alpha", "alpha"},
    {"UnknownIgnored", "red", "rgb"},
    {"EmptyIgnored", "", "rgb"},
    {"NullIgnored", nullptr, "rgb"},
    {"PrefixIgnored", "lum", "rgb"},
};

class Frei0rChannel : public ::testing::TestWithParam<ChannelCase> {};

// Set after "rgb", so that an ignored name shows as the value kept.
TEST_P(Frei0rChannel, IsANameInAnyCaseOrIgnored) {
  const ChannelCase& c = GetParam();
  Instance instance(8, 8);
  instance.Set(1, "rgb");
  instance.Set(1, c.set);
  EXPECT_EQ(instance.String(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rChannel, ::testing::ValuesIn(kChannelCases), CaseName());

struct FixedCase {
  const char* name;
  double set;
  int32_t expected;
};

// Doubles at the edges of lround's halves: 1.5 / 65536 becomes 2, not 1.
constexpr FixedCase kFixedCases[] = {
    {"Zero", 0.0, 0},          {"Half", 0.5, 0x8000},           {"One", 1.0, 0x10000},
    {"Odd", 0.3721, 24386},    {"RoundsHalfUp", 1.5 / 65536, 2}, {"RoundsDown", 1.49 / 65536, 1},
    {"NearOne", 65535.5 / 65536, 0x10000},
};

class Frei0rFixed : public ::testing::TestWithParam<FixedCase> {};

// Goes to the parameter class directly, because the entry points only give back doubles and would
// hide the rounding. For example, 0.3721 * 65536 = 24385.95 becomes 24386, and 65535.5 rounds up
// to 0x10000, the value of 1.0.
TEST_P(Frei0rFixed, DoublesReachTheCoreAsLroundOfTimes65536) {
  const FixedCase& c = GetParam();
  qz::frei0r::Parameters parameters;
  parameters.Set(qz::frei0r::kParamThreshold, &c.set);
  parameters.Set(qz::frei0r::kParamBlend, &c.set);
  EXPECT_EQ(parameters.values().threshold, c.expected);
  EXPECT_EQ(parameters.values().blend, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rFixed, ::testing::ValuesIn(kFixedCases), CaseName());

// A small frame, and one whose rows are wider than the OpenFX adapter's chunks of 256 pixels:
// three of them and an odd remainder.
struct FrameSize {
  unsigned width, height;
};
constexpr FrameSize kFrameSizes[] = {{24, 8}, {3 * 256 + 37, 5}};

// In the first 768 bytes every byte value appears, in each position of a pixel; past them come a
// seeded generator's bytes, so that no stretch of a wide row repeats another.
std::vector<uint32_t> TestFrame(FrameSize size) {
  std::vector<uint32_t> frame(size_t{size.width} * size.height);
  std::vector<uint8_t> bytes(frame.size() * 4);
  std::mt19937 random(7);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i < 768 ? i * 37 + i / 256 : random());
  std::memcpy(frame.data(), bytes.data(), bytes.size());
  return frame;
}

// The core's frame for `values`, RGBA rows of width * 4 bytes.
std::vector<uint32_t> CoreFrame(const std::vector<uint32_t>& in, FrameSize size,
                                const qz::effect::Values& values) {
  std::vector<uint32_t> out(in.size());
  const std::ptrdiff_t row_bytes = std::ptrdiff_t{size.width} * 4;
  qz::effect::Render<uint8_t>(values, qz::effect::Order::kRgba,
                              {reinterpret_cast<const uint8_t*>(in.data()), row_bytes},
                              {reinterpret_cast<uint8_t*>(out.data()), row_bytes}, size.width,
                              size.height);
  return out;
}

// One host's settings and the core's values they must become.
struct RenderCase {
  const char* name;
  double threshold;
  const char* channel;
  double invert;
  double blend;
  qz::effect::Values values;
};

// The fixed values are written out by hand, not computed by the code under test: 0.81 * 65536 =
// 53084.16 gives 53084, 0.3333 * 65536 = 21843.15 gives 21843, and a threshold of 7.0 is clamped
// to 1 first, giving 0x10000.
const RenderCase kRenderCases[] = {
    {"Defaults", 0.5, "luminance", 0, 0, {0x8000, qz::effect::Channel::kLuminance, false, 0}},
    {"OddRgbInvertedQuarter", 0.3721, "rgb", 1, 0.25,
     {24386, qz::effect::Channel::kRgb, true, 0x4000}},
    {"SaturationOddBlend", 0.81, "saturation", 0, 0.3333,
     {53084, qz::effect::Channel::kSaturation, false, 21843}},
    {"AlphaClampedToOne", 7.0, "alpha", 1, 1.0, {0x10000, qz::effect::Channel::kAlpha, true, 0x10000}},
};

class Frei0rRender : public ::testing::TestWithParam<RenderCase> {
 protected:
  // Runs `check(instance, size, in, expected)` for each frame size: an instance with the case's
  // settings, the input frame and the core's frame for it.
  template <typename Check>
  void ForEachFrameSize(Check check) const {
    const RenderCase& c = GetParam();
    for (const FrameSize size : kFrameSizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
      Instance instance(size.width, size.height);
      instance.Set(0, c.threshold);
      instance.Set(1, c.channel);
      instance.Set(2, c.invert);
      instance.Set(3, c.blend);
      const std::vector<uint32_t> in = TestFrame(size);
      check(instance, size, in, CoreFrame(in, size, c.values));
    }
  }
};

using Frame = std::vector<uint32_t>;

TEST_P(Frei0rRender, GivesTheCoresFrameForTheFixedValues) {
  ForEachFrameSize([](Instance& instance, FrameSize, const Frame& in, const Frame& expected) {
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    f0r_update(instance.get(), 1.5, in.data(), out.data());
    EXPECT_EQ(out, expected);
    std::vector<uint32_t> out2(in.size(), 0xDEADBEEF);
    f0r_update2(instance.get(), 1.5, in.data(), nullptr, nullptr, out2.data());
    EXPECT_EQ(out2, expected);
  });
}

TEST_P(Frei0rRender, RendersInPlaceAndIntoOverlappingFrames) {
  ForEachFrameSize([](Instance& instance, FrameSize size, const Frame& in, const Frame& expected) {
    std::vector<uint32_t> frame = in;
    f0r_update(instance.get(), 0, frame.data(), frame.data());
    EXPECT_EQ(frame, expected) << "in place";
    // The frame in a buffer four rows longer, the output two rows or a few pixels before or
    // after it.
    const ptrdiff_t row = size.width;
    for (const ptrdiff_t shift : {-2 * row, 2 * row, ptrdiff_t(-5), ptrdiff_t(3)}) {
      std::vector<uint32_t> buffer(in.size() + 4 * static_cast<size_t>(row), 0);
      uint32_t* input = buffer.data() + 2 * row;
      std::memcpy(input, in.data(), in.size() * 4);
      uint32_t* output = input + shift;
      f0r_update(instance.get(), 0, input, output);
      EXPECT_EQ(std::vector<uint32_t>(output, output + in.size()), expected) << "shift " << shift;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rRender, ::testing::ValuesIn(kRenderCases), CaseName());

// Two probe pixels that the defaults must send apart, so that a filter writing one value
// everywhere cannot pass.
TEST(Frei0rPlugin, SendsDarkAndLightPixelsApart) {
  Instance instance(8, 8);
  std::vector<uint32_t> in(64, 0), out(64, 0x12345678);
  // Copied as bytes so that the order in memory is R, G, B, A on any machine. The greys are 16 /
  // 255, about 0.06, and 240 / 255, about 0.94, well to either side of the default threshold of
  // 0.5.
  std::memcpy(&in[0], "\x10\x10\x10\xff", 4);
  std::memcpy(&in[1], "\xf0\xf0\xf0\xff", 4);
  f0r_update(instance.get(), 0, in.data(), out.data());
  EXPECT_NE(out[0], out[1]);
  // Without this check, a filter that wrote the second pixel but left the first at its fill would
  // pass.
  EXPECT_NE(out[0], 0x12345678u);
}

}  // namespace
