// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenFX plug-in loaded from its bundle by our OpenFX test host: what it describes, the
// regions of interest, renders at every depth with padded and downward rows, windows smaller
// than the image and bounds that differ, rows of many chunks or many bands, and in place with
// padded or packed rows, compared with the effect core on the same pixels; keyframes;
// properties the host refuses; every suite missing, every function of a suite null and every
// host call failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../effect/Render.h"
#include "../support/Scale16.h"
#include "CaseName.h"
#include "../ofxhost/FaultPoint.h"
#include "../ofxhost/OfxTestHost.h"

namespace {

using qz::ofxhost::Depth;
using qz::ofxhost::HostImage;
using qz::ofxhost::ImageLayout;
using qz::ofxhost::OfxTestHost;
using qz::effect::Channel;
using qz::effect::Values;

// Gives the property's values in order, so comparing the result with a list checks their number
// and order as well as the values. std::get throws when a value is held as another type, so asking
// for int where a double was set fails the test instead of converting.
template <typename T>
std::vector<T> Props(const qz::ofxhost::PropertySet& set, const char* name) {
  std::vector<T> out;
  for (const auto& v : set.All(name)) out.push_back(std::get<T>(v));
  return out;
}
using Strings = std::vector<std::string>;

// An image of odd width and height.
constexpr OfxRectI kOdd{0, 0, 13, 7};

// A started host with the plug-in from the bundle built beside this test.
struct Started {
  // The outcome of opening is kept and not asserted here, because a fatal gtest assertion returns
  // from its function and cannot stand in a constructor. An empty open_error means success; a test
  // that goes on to read plugin() has to assert that first.
  explicit Started(qz::ofxhost::HostOptions options = {}) : host(std::move(options)) {
    open_error = host.Open(OfxTestHost::DefaultBundleBinary());
  }
  OfxTestHost host;
  std::string open_error;
};

// A started host whose Source clip holds an image of random pixels and whose Output clip an
// image of the same layout.
struct WithImages : Started {
  // Starts the host itself, so tests using it must not call Start again. When starting fails the
  // clips are left without images and the status stays in `started`, which a test has to assert
  // before it renders.
  WithImages(const ImageLayout& layout, uint32_t seed) : source(layout), output(layout) {
    source.FillRandom(seed);
    started = host.Start();
    if (started != kOfxStatOK) return;
    host.SetImage("Source", &source);
    host.SetImage("Output", &output);
  }
  HostImage source, output;
  OfxStatus started;
};

// Turns 16.16 values into what the host holds. Dividing by 65536, a power of two, is exact in a
// double, so the plug-in's rounding gives back the same integer: 0x4000 becomes 0.25 and then
// 0x4000 again. The host's choices count from 0 and the Channel values from 1, hence the minus
// one: kLuminance is choice 0 and kAlpha choice 3.
void SetValues(OfxTestHost& host, const Values& v) {
  host.SetValue("threshold", v.threshold / 65536.0);
  host.SetValue("channel", static_cast<int>(v.channel) - 1);
  host.SetValue("invert", v.invert ? 1 : 0);
  host.SetValue("blend", v.blend / 65536.0);
}

// One pixel through the core at its own depth's samples.
template <typename Sample>
std::array<Sample, 4> CorePixel(const Values& v, const std::array<Sample, 4>& in) {
  // A render of one row of one pixel. Expected frames are put together from such calls, so they
  // cannot share a mistake the plug-in makes in splitting rows, placing windows or stepping from
  // row to row.
  std::array<Sample, 4> out{};
  qz::effect::Render<Sample>(v, qz::effect::Order::kRgba, {in.data(), 0}, {out.data(), 0}, 1, 1);
  return out;
}

// Takes exactly one pixel, four samples. A double holds every byte, 16-bit and float sample
// exactly, so casting back to the depth the samples came from loses nothing.
template <typename Sample>
std::array<Sample, 4> SamplesAs(const std::vector<double>& in) {
  return {static_cast<Sample>(in[0]), static_cast<Sample>(in[1]), static_cast<Sample>(in[2]),
          static_cast<Sample>(in[3])};
}

// What the effect core gives for one pixel of codes 0..65535, converted as the image layer
// converts a 16-bit file, in its own terms: a sample left at its host value whose code was odd
// gets OddCodeOf, every other FileValueOf16.
std::array<double, 4> ShortPixel(const Values& v, const std::array<uint16_t, 4>& codes) {
  using namespace qz::effect;
  using namespace qz::support;
  // The codes are brought to the host's scale, rendered there and brought back. The original host
  // values are kept beside the results because the way back depends on whether a sample changed.
  // That is decided sample by sample: in one pixel a kept alpha can return its odd code while the
  // thresholded colours go through FileValueOf16. It is also decided by value alone, so a sample
  // the threshold happens to set to the value it already had counts as kept.
  std::array<uint16_t, 4> host{};
  for (int c = 0; c < 4; ++c) host[c] = HostValueOf16(codes[c]);
  const std::array<uint16_t, 4> h = CorePixel<uint16_t>(v, host);
  std::array<double, 4> out{};
  for (int c = 0; c < 4; ++c)
    out[c] = h[c] == host[c] && IsOddCode(codes[c]) ? OddCodeOf(h[c]) : FileValueOf16(h[c]);
  return out;
}

// What the effect core gives for the window's pixels of `source` (transparent black outside its
// bounds), sample by sample in the image's units.
std::vector<double> Expected(const HostImage& source, const OfxRectI& w, const Values& v) {
  // Samples are listed row by row from w.y1, four to a pixel, in the same order as Window gives
  // them. The two lists can therefore be compared directly, and index i is sample i % 4 of pixel i
  // / 4.
  std::vector<double> out;
  const OfxRectI& b = source.layout().bounds;
  const auto append = [&](const auto& pixel) { out.insert(out.end(), pixel.begin(), pixel.end()); };
  for (int y = w.y1; y < w.y2; ++y)
    for (int x = w.x1; x < w.x2; ++x) {
      // The upper edges are exclusive. A pixel outside the source still goes through the core as
      // four zeros and is not written as zeros, since a threshold or an inversion can turn black
      // into something else.
      const bool inside = x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
      const std::vector<double> in = inside ? source.Samples(x, y) : std::vector<double>(4, 0.0);
      // The source's depth picks the arithmetic, so the output under test must have the same
      // depth. Only 16-bit samples need the change of scale; bytes and floats go to the core as
      // they are. All results are widened to double without loss, which is why the tests compare
      // for equality and allow no tolerance.
      switch (source.layout().depth) {
        case Depth::kByte: append(CorePixel(v, SamplesAs<uint8_t>(in))); break;
        case Depth::kShort: append(ShortPixel(v, SamplesAs<uint16_t>(in))); break;
        case Depth::kFloat: append(CorePixel(v, SamplesAs<float>(in))); break;
      }
    }
  return out;
}

// The window must lie within the image's bounds, as nothing here clips it. Tests whose window
// reaches past the output cut it down before they call this.
std::vector<double> Window(const HostImage& image, const OfxRectI& w) {
  std::vector<double> out;
  for (int y = w.y1; y < w.y2; ++y)
    for (int x = w.x1; x < w.x2; ++x) {
      const std::vector<double> s = image.Samples(x, y);
      out.insert(out.end(), s.begin(), s.end());
    }
  return out;
}

// Every pixel of `image` outside `w` still holds the fill byte.
bool UntouchedOutside(const HostImage& image, const OfxRectI& w) {
  // Works only for an image that still had its fill bytes before the render, not for one given
  // random pixels. An empty window such as {0, 0, 0, 0} excludes no pixel, so it asks whether the
  // whole image is as it was created.
  const OfxRectI& b = image.layout().bounds;
  const size_t bytes = 4 * qz::ofxhost::SampleBytes(image.layout().depth);
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x) {
      if (x >= w.x1 && x < w.x2 && y >= w.y1 && y < w.y2) continue;
      const std::byte* p = image.Pixel(x, y);
      for (size_t i = 0; i < bytes; ++i)
        if (p[i] != std::byte{0xCD}) return false;
    }
  return image.OutsideUntouched();
}

TEST(OfxDescribe, ThePluginAsHostsListIt) {
  Started s;
  ASSERT_EQ(s.open_error, "");
  // The record can be read as soon as the binary is open, before any action is sent. The
  // descriptor checked further down has its properties only after Start has described the effect.
  const OfxPlugin& p = *s.host.plugin();
  EXPECT_STREQ(p.pluginApi, kOfxImageEffectPluginApi);
  EXPECT_EQ(p.apiVersion, 1);
  EXPECT_STREQ(p.pluginIdentifier, "com.qzthreshold.Threshold");
  EXPECT_EQ(p.pluginVersionMajor, 1u);
  EXPECT_EQ(p.pluginVersionMinor, 8u);
  ASSERT_EQ(s.host.Start(), kOfxStatOK);

  const qz::ofxhost::PropertySet& d = s.host.descriptor().properties;
  EXPECT_EQ(Props<std::string>(d, kOfxPropLabel), Strings{"QZ Threshold"});
  EXPECT_EQ(Props<std::string>(d, kOfxImageEffectPluginPropGrouping), Strings{"Stylize"});
  EXPECT_EQ(Props<std::string>(d, kOfxPropPluginDescription),
            Strings{"Threshold color values of layer."});
  // The version stands in three forms, the two numbers of the plug-in record, this pair and the
  // label below, and a new version has to change all of them together.
  EXPECT_EQ(Props<int>(d, kOfxPropVersion), (std::vector<int>{1, 8}));
  EXPECT_EQ(Props<std::string>(d, kOfxPropVersionLabel), Strings{"1.8.0"});
  EXPECT_EQ(Props<std::string>(d, kOfxImageEffectPropSupportedContexts),
            (Strings{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(Props<std::string>(d, kOfxImageEffectPropSupportedPixelDepths),
            (Strings{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
  EXPECT_EQ(Props<std::string>(d, kOfxImageEffectPluginRenderThreadSafety),
            Strings{kOfxImageEffectRenderFullySafe});
  EXPECT_EQ(Props<int>(d, kOfxImageEffectPropSupportsTiles), std::vector<int>{1});

  std::vector<std::string> clips;
  for (const auto& [name, clip] : s.host.descriptor().clips) {
    clips.push_back(name);
    EXPECT_EQ(Props<std::string>(clip->properties, kOfxImageEffectPropSupportedComponents),
              Strings{kOfxImageComponentRGBA});
  }
  EXPECT_EQ(clips, (Strings{"Output", "Source"}));
  // Compared as a list, so moving a parameter to another place fails as surely as renaming it.
  EXPECT_EQ(s.host.descriptor().param_order, (Strings{"threshold", "channel", "invert", "blend"}));
}

// One parameter as the plug-in must describe it. The name is also the key under which the host's
// descriptor holds it. The default is a double for every type and is cast to int for the choice
// and the boolean.
struct ParamCase {
  const char* name;
  const char* type;
  const char* label;
  double default_value;
};
constexpr ParamCase kParamCases[] = {
    {"threshold", kOfxParamTypeDouble, "Threshold", 0.5},
    {"channel", kOfxParamTypeChoice, "Channel", 0},
    {"invert", kOfxParamTypeBoolean, "Invert", 0},
    {"blend", kOfxParamTypeDouble, "Blend w. Original", 0},
};

class OfxParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(OfxParams, TheEffectsOwnNamesRangesAndDefaultsAnimatable) {
  const ParamCase& c = GetParam();
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  // at() throws for a name the plug-in did not define, which fails the case before anything is
  // dereferenced.
  const qz::ofxhost::HostParam& p = *s.host.descriptor().params.at(c.name);
  EXPECT_EQ(p.type, c.type);
  EXPECT_EQ(Props<std::string>(p.properties, kOfxPropLabel), Strings{c.label});
  EXPECT_EQ(Props<int>(p.properties, kOfxParamPropAnimates), std::vector<int>{1});
  // Only the double parameters have a range to check. Choices and booleans hold their default as
  // an int, so it has to be read with the other type.
  if (p.type == kOfxParamTypeDouble) {
    EXPECT_EQ(Props<double>(p.properties, kOfxParamPropDefault), std::vector<double>{c.default_value});
    EXPECT_EQ(Props<double>(p.properties, kOfxParamPropMin), std::vector<double>{0.0});
    EXPECT_EQ(Props<double>(p.properties, kOfxParamPropMax), std::vector<double>{1.0});
  } else {
    EXPECT_EQ(Props<int>(p.properties, kOfxParamPropDefault),
              std::vector<int>{static_cast<int>(c.default_value)});
  }
  if (std::string(c.name) == "channel") {
    EXPECT_EQ(Props<std::string>(p.properties, kOfxParamPropChoiceOption),
              (Strings{"Luminance", "RGB", "Saturation", "Alpha"}));
  }
  if (std::string(c.name) == "blend") {
    EXPECT_EQ(Props<std::string>(p.properties, kOfxParamPropDoubleType),
              Strings{kOfxParamDoubleTypeScale});
  }
}
INSTANTIATE_TEST_SUITE_P(Each, OfxParams, ::testing::ValuesIn(kParamCases), CaseName());

// The descriptor's properties that the standard lets hosts not have.
const Strings kOptionalProperties = {kOfxPropVersion, kOfxPropVersionLabel,
                                     kOfxPropPluginDescription};

// Properties the host refuses to set, and the status that starting the plug-in must then give. A
// case that expects a failure should list one property only, because the message is checked
// against the first name in the set.
struct RefusedPropertyCase {
  const char* name;
  std::set<std::string> refused;
  OfxStatus status;  // of describing the effect
};
const RefusedPropertyCase kRefusedPropertyCases[] = {
    {"Version", {kOfxPropVersion}, kOfxStatOK},
    {"VersionLabel", {kOfxPropVersionLabel}, kOfxStatOK},
    {"Description", {kOfxPropPluginDescription}, kOfxStatOK},
    {"AllOptional", {kOptionalProperties.begin(), kOptionalProperties.end()}, kOfxStatOK},
    {"Label", {kOfxPropLabel}, kOfxStatErrUnknown},
    {"PixelDepths", {kOfxImageEffectPropSupportedPixelDepths}, kOfxStatErrUnknown},
    {"ClipComponents", {kOfxImageEffectPropSupportedComponents}, kOfxStatErrUnknown},
    {"ParamDefault", {kOfxParamPropDefault}, kOfxStatErrUnknown},
};

class OfxRefusedProperty : public ::testing::TestWithParam<RefusedPropertyCase> {};

TEST_P(OfxRefusedProperty, AnOptionalOneIsLeftOutAndARequiredOneFailsWithAMessage) {
  const RefusedPropertyCase& c = GetParam();
  Started s({.refused_properties = c.refused});
  ASSERT_EQ(s.open_error, "");
  ASSERT_EQ(s.host.Start(), c.status);
  const std::vector<std::string> messages = s.host.Messages();
  // Refusing a required property must stop the start with exactly one message naming that
  // property. There is no usable instance after that, so the case ends here.
  if (c.status != kOfxStatOK) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("setting the host property " + *c.refused.begin()),
              std::string::npos) << messages[0];
    return;
  }
  EXPECT_TRUE(messages.empty());
  const qz::ofxhost::PropertySet& d = s.host.descriptor().properties;
  // Checked in both directions: a refused property is absent, and the optional ones the host did
  // take are present. One refusal must not make the plug-in skip the rest.
  for (const std::string& property : kOptionalProperties)
    EXPECT_EQ(d.Has(property), !c.refused.count(property)) << property;
  EXPECT_EQ(Props<std::string>(d, kOfxPropLabel), Strings{"QZ Threshold"});
  HostImage source({Depth::kByte, kOdd}), output({Depth::kByte, kOdd});
  source.FillRandom(2);
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  // No parameter is set before this render, so the plug-in works with its own defaults. Comparing
  // with Values{} therefore also ties the defaults it describes to those of the effect core.
  ASSERT_EQ(s.host.Render(0, kOdd), kOfxStatOK);
  EXPECT_EQ(Window(output, kOdd), Expected(source, kOdd, Values{}));
}
INSTANTIATE_TEST_SUITE_P(Each, OfxRefusedProperty, ::testing::ValuesIn(kRefusedPropertyCases),
                         CaseName());

TEST(OfxRegions, TheSourceIsAskedForExactlyTheWindow) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  OfxRectD roi{};
  // Fractional and negative edges must come back as they went in, neither rounded outward to whole
  // pixels nor clipped. The four numbers are exact in binary, so plain equality is enough.
  ASSERT_EQ(s.host.RegionsOfInterest({3.5, -2, 40, 17.25}, &roi), kOfxStatOK);
  EXPECT_EQ(roi.x1, 3.5);
  EXPECT_EQ(roi.y1, -2);
  EXPECT_EQ(roi.x2, 40);
  EXPECT_EQ(roi.y2, 17.25);
}

TEST(OfxActions, ActionsItDoesNotHandleAreLeftToTheHost) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  for (const char* action : {kOfxImageEffectActionGetClipPreferences, kOfxImageEffectActionIsIdentity,
                             kOfxImageEffectActionGetRegionOfDefinition, kOfxActionInstanceChanged,
                             kOfxActionDestroyInstance, "QZNoSuchAction"})
    EXPECT_EQ(s.host.OtherAction(action), kOfxStatReplyDefault) << action;
  // A null action is an error and not an unhandled action, so its status differs from that of the
  // unknown name in the list above. Neither kind may post a message.
  EXPECT_EQ(s.host.OtherAction(nullptr), kOfxStatErrBadHandle);
  EXPECT_TRUE(s.host.Messages().empty());
}

// Parameter values as a host may hold them, and the 16.16 values the effect must see.
struct ValueCase {
  const char* name;
  double threshold, blend;
  int channel;
  Values expected;
};
// In Exact, 0.353 * 65536 is 23134.208, which gives 23134. In RoundedToNearest the threshold comes
// to 32768.6 and the blend to 0.7, so rounding gives 0x8001 and 1 where cutting off the fraction
// would give 0x8000 and 0. Values beyond the range stop at 0 or at 0x10000, which is one in 16.16.
// NaN compares false with everything, so it needs a defined result of its own, zero.
constexpr ValueCase kValueCases[] = {
    {"Exact", 0.353, 0.25, 1, {23134, Channel::kRgb, false, 0x4000}},
    {"RoundedToNearest", 0.5 + 0.6 / 65536, 0.7 / 65536, 2, {0x8001, Channel::kSaturation, false, 1}},
    {"AboveOneHeldAtOne", 7.5, 1.5, 3, {0x10000, Channel::kAlpha, false, 0x10000}},
    {"BelowZeroHeldAtZero", -2, -0.1, 0, {0, Channel::kLuminance, false, 0}},
    {"NotANumberHeldAtZero", std::nan(""), std::nan(""), 0, {0, Channel::kLuminance, false, 0}},
};

class OfxValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OfxValues, DoublesReachTheCoreAsRoundedFixedValuesWithinTheirRange) {
  const ValueCase& c = GetParam();
  WithImages s({Depth::kFloat, kOdd}, 31);
  ASSERT_EQ(s.started, kOfxStatOK);
  s.host.SetValue("threshold", c.threshold);
  s.host.SetValue("blend", c.blend);
  s.host.SetValue("channel", c.channel);
  ASSERT_EQ(s.host.Render(0, kOdd), kOfxStatOK);
  // The values the plug-in arrived at are not read out of it. They are judged by the frame, which
  // must equal the core's frame for the expected fixed values.
  EXPECT_EQ(Window(s.output, kOdd), Expected(s.source, kOdd, c.expected));
}
INSTANTIATE_TEST_SUITE_P(Each, OfxValues, ::testing::ValuesIn(kValueCases), CaseName());

TEST(OfxValues, AChannelChoiceTheEffectDoesNotHaveIsRefusedWithAMessage) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage source({Depth::kByte, kOdd}), output({Depth::kByte, kOdd});
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  // The values just outside the valid choices 0 to 3. Messages add up over both renders, so the
  // second one, at index 1, belongs to choice 4.
  for (int choice : {-1, 4}) {
    s.host.SetValue("channel", choice);
    EXPECT_EQ(s.host.Render(0, kOdd), kOfxStatErrValue);
  }
  const std::vector<std::string> messages = s.host.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("Channel choice 4, which is not one of its 4 options"),
            std::string::npos) << messages[1];
  EXPECT_TRUE(UntouchedOutside(output, {0, 0, 0, 0})) << "nothing written";
}

// One render: the bounds of both images, the window asked for, the layout of the source's rows and
// the values. The output's rows are laid out differently from the source's on purpose, as the test
// derives them from the same two fields.
struct RenderCase {
  const char* name;
  Depth depth;
  OfxRectI source_bounds, output_bounds, window;
  int padding;
  bool downward;
  Values values;
};
constexpr Values kLuminance{0x8000, Channel::kLuminance, false, 0};
constexpr Values kRgbInvertBlend{0x5A5B, Channel::kRgb, true, 0x4000};
// A blend of 0x10000 is the whole original, so this set of values must return the source
// unchanged, whatever the threshold makes of it.
constexpr Values kSaturationCopy{0x10000, Channel::kSaturation, false, 0x10000};
constexpr Values kAlphaZero{0, Channel::kAlpha, false, 0};
constexpr Values kSaturation{0x6000, Channel::kSaturation, false, 0};
constexpr OfxRectI kWide{0, 0, 805, 3};
// Sixteen bands of three whole rows cover only 48 of the 61 rows, so 13 would be left unwritten if
// the remainder were not shared out.
constexpr OfxRectI kTall{0, 0, 9, 61};
// A new case needs a window that still holds pixels after it is cut to the output, and a result
// whose first and middle pixels differ, or the test's probe fails. Source, output and window may
// otherwise lie anywhere relative to each other.
constexpr RenderCase kRenderCases[] = {
    {"ByteWhole", Depth::kByte, kOdd, kOdd, kOdd, 0, false, kLuminance},
    {"BytePaddedDownward", Depth::kByte, kOdd, kOdd, kOdd, 5, true, kRgbInvertBlend},
    {"ByteWindow", Depth::kByte, kOdd, kOdd, {2, 1, 9, 6}, 3, false, kAlphaZero},
    {"ShortWhole", Depth::kShort, kOdd, kOdd, kOdd, 0, false, kLuminance},
    {"ShortBlendKeepsOddCodes", Depth::kShort, kOdd, kOdd, kOdd, 6, true, kRgbInvertBlend},
    {"ShortCopyKeepsEveryCode", Depth::kShort, kOdd, kOdd, {1, 1, 12, 6}, 0, false, kSaturationCopy},
    {"FloatWhole", Depth::kFloat, kOdd, kOdd, kOdd, 0, false, kLuminance},
    {"FloatDownwardWindow", Depth::kFloat, kOdd, kOdd, {0, 3, 13, 4}, 12, true, kRgbInvertBlend},
    // The images' bounds differ: the source larger and offset, or covering part of the window
    // only (transparent black beyond it).
    {"FloatSourceLarger", Depth::kFloat, {-4, -3, 20, 12}, {2, 1, 12, 9}, {3, 2, 11, 8}, 4, false,
     kRgbInvertBlend},
    {"ByteSourceSmaller", Depth::kByte, {4, 2, 9, 5}, kOdd, {1, 0, 12, 7}, 0, true, kLuminance},
    {"ShortSourceSmaller", Depth::kShort, {4, 2, 9, 5}, kOdd, kOdd, 2, false, kAlphaZero},
    // A window reaching past the output is rendered where the output has pixels.
    {"FloatWindowPastOutput", Depth::kFloat, kOdd, kOdd, {-5, -5, 30, 4}, 0, false, kLuminance},
    // Rows of several of the 16-bit conversion's chunks of 256 pixels and an odd remainder:
    // 3 * 256 + 37 pixels, and within them spans starting at odd places.
    {"ByteWide", Depth::kByte, kWide, kWide, {3, 0, 802, 3}, 5, false, kRgbInvertBlend},
    {"ShortWide", Depth::kShort, kWide, kWide, kWide, 6, true, kRgbInvertBlend},
    {"ShortWideWindow", Depth::kShort, kWide, kWide, {259, 1, 804, 3}, 0, false, kLuminance},
    {"ShortWideSourceInside", Depth::kShort, {9, 0, 700, 3}, kWide, kWide, 2, false, kSaturation},
    {"FloatWide", Depth::kFloat, kWide, kWide, {1, 0, 804, 3}, 0, true, kLuminance},
    // 61 rows on the host's four threads, split into sixteen bands: a row count that is no
    // multiple of the bands, whose last rows a split by whole bands would drop.
    {"ByteRowsNoMultipleOfTheBands", Depth::kByte, kTall, kTall, kTall, 0, false, kLuminance},
    {"FloatRowsNoMultipleOfTheBands", Depth::kFloat, kTall, kTall, kTall, 3, true,
     kRgbInvertBlend},
};

class OfxRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(OfxRender, TheWindowEqualsTheCoreAndNothingElseIsWritten) {
  const RenderCase& c = GetParam();
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage source({c.depth, c.source_bounds, c.padding, c.downward});
  source.FillRandom(17);
  // A copy of the source's memory taken before the render, to show afterwards that the plug-in
  // only read from it.
  const std::vector<std::byte> source_before = source.memory();
  // The output has 8 more bytes of padding and its rows run the other way. Using the source's row
  // step for the output, or the reverse, then lands on wrong bytes; with equal layouts that
  // mistake would go unseen.
  HostImage output({c.depth, c.output_bounds, c.padding + 8, !c.downward});
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  SetValues(s.host, c.values);
  ASSERT_EQ(s.host.Render(0, c.window), kOfxStatOK);

  const OfxRectI& o = c.output_bounds;
  // The part of the window the output really has. For FloatWindowPastOutput, {-5, -5, 30, 4} cut
  // to {0, 0, 13, 7} leaves {0, 0, 13, 4}. The source's bounds play no part, since pixels it lacks
  // are still rendered, as transparent black.
  const OfxRectI w{std::max(c.window.x1, o.x1), std::max(c.window.y1, o.y1),
                   std::min(c.window.x2, o.x2), std::min(c.window.y2, o.y2)};
  const std::vector<double> got = Window(output, w), want = Expected(source, w, c.values);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "sample " << i % 4 << " of pixel " << i / 4;
  // Two probe pixels that must differ, the first and the middle one, so that no case passes by
  // writing one value everywhere.
  const size_t middle = 4 * (got.size() / 8);
  // Dividing the sample count by 8 gives half the pixel count, and times 4 the first sample of
  // that pixel. A 13 by 7 window has 364 samples, so the middle is sample 180 of pixel 45, which
  // is column 6 of row 3, the centre.
  EXPECT_NE(std::vector<double>(got.begin(), got.begin() + 4),
            std::vector<double>(got.begin() + middle, got.begin() + middle + 4));
  EXPECT_TRUE(UntouchedOutside(output, w));
  EXPECT_TRUE(source.memory() == source_before) << "the source was modified";
  EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
  EXPECT_TRUE(s.host.Messages().empty());
}
INSTANTIATE_TEST_SUITE_P(Each, OfxRender, ::testing::ValuesIn(kRenderCases), CaseName());

struct InPlaceCase {
  const char* name;
  Depth depth;
  Values values;
  int padding;    // bytes after each row; 0: packed rows, row bytes exactly the width
  bool downward;
};
constexpr InPlaceCase kInPlaceCases[] = {
    {"Byte", Depth::kByte, kLuminance, 4, true},
    {"ByteBlend", Depth::kByte, kRgbInvertBlend, 4, true},
    {"Short", Depth::kShort, kLuminance, 4, true},
    {"ShortBlend", Depth::kShort, kRgbInvertBlend, 4, true},
    {"Float", Depth::kFloat, kLuminance, 4, true},
    {"FloatBlend", Depth::kFloat, kRgbInvertBlend, 4, true},
    // Packed rows, the common case for hosts: still one image, not two that overlap.
    {"BytePackedUpward", Depth::kByte, kLuminance, 0, false},
    {"BytePackedDownward", Depth::kByte, kRgbInvertBlend, 0, true},
    {"ShortPackedUpward", Depth::kShort, kRgbInvertBlend, 0, false},
    {"FloatPackedDownward", Depth::kFloat, kLuminance, 0, true},
};

class OfxInPlace : public ::testing::TestWithParam<InPlaceCase> {};

// One image as both the Source and the Output, as frei0r hosts and some OpenFX hosts hand it
// out: rows of more than one 16-bit chunk, upward or downward, padded or packed, a window within
// the image.
TEST_P(OfxInPlace, TheWindowIsTheRenderOutOfPlaceAndTheRestTheSource) {
  const InPlaceCase& c = GetParam();
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  // The window is 269 pixels wide, one chunk of 256 and 13 more. It leaves two columns free at
  // either side and the last row, so there are pixels next to it that must stay as they were. The
  // negative origin makes sure that positions are taken relative to the bounds.
  const OfxRectI b{-3, -2, 270, 5}, w{-1, -2, 268, 4};
  HostImage image({c.depth, b, c.padding, c.downward});
  image.FillRandom(41);
  // The render overwrites its own input, so the expected pixels have to come from a copy made
  // before it.
  const HostImage source = image;
  s.host.SetImage("Source", &image);
  s.host.SetImage("Output", &image);
  SetValues(s.host, c.values);
  ASSERT_EQ(s.host.Render(0, w), kOfxStatOK);
  const std::vector<double> got = Window(image, w), want = Expected(source, w, c.values);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "sample " << i % 4 << " of pixel " << i / 4;
  // The image was filled with random pixels, so looking for the fill byte would not work here. The
  // pixels outside the window are compared with the copy instead.
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x) {
      if (x >= w.x1 && x < w.x2 && y >= w.y1 && y < w.y2) continue;
      ASSERT_EQ(image.Samples(x, y), source.Samples(x, y)) << "pixel " << x << ", " << y;
    }
  EXPECT_TRUE(image.OutsideUntouched());
  EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
  EXPECT_TRUE(s.host.Messages().empty());
}
INSTANTIATE_TEST_SUITE_P(Each, OfxInPlace, ::testing::ValuesIn(kInPlaceCases), CaseName());

TEST(OfxInPlace, ImagesSharingMemoryOtherThanPixelForPixelAreRefused) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage image({Depth::kFloat, kOdd});
  image.FillRandom(4);
  const std::vector<std::byte> before = image.memory();
  s.host.SetImage("Source", &image);
  s.host.SetImage("Output", &image);
  // The Output image one pixel to the right of the Source in the same memory.
  const OfxRectI shifted{1, 0, 14, 7};
  // Only the bounds change, not the memory: the Output's pixel (1, 0) now lies where the Source's
  // pixel (0, 0) does. Writing one output pixel would destroy a different source pixel, perhaps
  // one not read yet, so the plug-in has to refuse such a pair, while it accepts one whose pixels
  // coincide.
  s.host.instance().clips.at("Output")->bounds = shifted;
  EXPECT_EQ(s.host.Render(0, shifted), kOfxStatErrImageFormat);
  const std::vector<std::string> messages = s.host.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("the Source clip's image overlaps the Output clip's"),
            std::string::npos) << messages[0];
  EXPECT_TRUE(image.memory() == before) << "nothing written";
  EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
}

TEST(OfxRenderTiles, TilesRenderedAtOnceOnManyThreadsMakeTheWholeFrame) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  const OfxRectI b{0, 0, 61, 40};
  HostImage source({Depth::kShort, b, 6, true}), output({Depth::kShort, b});
  source.FillRandom(23);
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  SetValues(s.host, kRgbInvertBlend);
  // Sixteen tiles of uneven sizes, four renders at a time, each split over the host's threads.
  constexpr int kXs[] = {0, 13, 30, 47, 61}, kYs[] = {0, 7, 21, 33, 40};
  // Each tile ends where its neighbour starts and the end is exclusive, so the sixteen cover the
  // 61 by 40 frame once, without gaps or overlaps.
  std::vector<OfxRectI> tiles;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) tiles.push_back({kXs[i], kYs[j], kXs[i + 1], kYs[j + 1]});
  // Filled with a failure first, so a render that never stored its status cannot pass for a
  // success. Each thread writes its own element, so no lock is needed, and the statuses are
  // checked only after the threads are joined.
  std::vector<OfxStatus> statuses(tiles.size(), kOfxStatFailed);
  // Four consecutive tiles form one row of tiles, so the renders running together write into the
  // same image rows side by side. A render that touched pixels beyond its tile would damage a
  // neighbour's.
  for (size_t first = 0; first < tiles.size(); first += 4) {
    std::vector<std::thread> threads;
    // The index is captured by value, as the loop changes it while the threads run. Everything
    // else is captured by reference and outlives them, because they are joined before the block
    // ends.
    for (size_t i = first; i < first + 4; ++i)
      threads.emplace_back([&, i] { statuses[i] = s.host.Render(0, tiles[i]); });
    for (std::thread& t : threads) t.join();
  }
  for (OfxStatus status : statuses) EXPECT_EQ(status, kOfxStatOK);
  EXPECT_EQ(Window(output, b), Expected(source, b, kRgbInvertBlend));
  EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
}

TEST(OfxRenderShort, ACopyGivesBackEveryCodeAndAThresholdOnlyBlackOrWhite) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  // 256 * 64 pixels of four samples make 65536 samples, just enough for each 16-bit code to appear
  // once.
  const OfxRectI b{0, 0, 256, 64};
  HostImage source({Depth::kShort, b}), output({Depth::kShort, b});
  for (int y = 0; y < 64; ++y)  // every code once
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 4; ++c) {
        // Codes rise along the samples: pixel (0, 1) holds 1024 to 1027 and the last sample of the
        // image 65535. Each is copied in as two bytes because Pixel gives a pointer to bytes, not
        // to 16-bit samples.
        const uint16_t v = static_cast<uint16_t>((y * 256 + x) * 4 + c);
        std::memcpy(source.Pixel(x, y) + 2 * c, &v, 2);
      }
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  // With the blend at one the frame is the original, yet every sample has still been through the
  // conversion to the host's scale and back. Equality over all codes shows that this round trip
  // loses none.
  SetValues(s.host, {0x8000, Channel::kRgb, false, 0x10000});
  ASSERT_EQ(s.host.Render(0, b), kOfxStatOK);
  EXPECT_EQ(Window(output, b), Window(source, b));
  SetValues(s.host, {0x8000, Channel::kRgb, false, 0});
  ASSERT_EQ(s.host.Render(0, b), kOfxStatOK);
  // Counted so that the checks in the loop cannot pass by running over too few samples: three
  // colours in 256 * 64 pixels are 49152.
  int colour_samples = 0;
  const std::vector<double> got = Window(output, b), in = Window(source, b);
  for (size_t i = 0; i < got.size(); ++i)
    if (i % 4 != 3) {
      ASSERT_TRUE(got[i] == 0 || got[i] == 65535) << got[i];
      ++colour_samples;
    } else {
      ASSERT_EQ(got[i], in[i]) << "alpha kept, its code included";
    }
  EXPECT_EQ(colour_samples, 3 * 256 * 64);
}

TEST(OfxKeyframes, ValuesAreReadAtTheRendersTime) {
  WithImages s({Depth::kFloat, kOdd}, 5);
  ASSERT_EQ(s.started, kOfxStatOK);
  // Two keys, with the frames between them expected on a straight line. Frame 3 is halfway, so its
  // threshold is 0.5 or 32768; frame 2 gives 0.35, which is 22937.6 and rounds to 22938. None of
  // the five products lies near a half, so a tiny difference between the host's interpolation and
  // the one below cannot change the rounded value.
  s.host.SetKeys("threshold", {{1, 0.2}, {5, 0.8}});
  for (double time : {1.0, 2.0, 3.0, 4.0, 5.0}) {
    ASSERT_EQ(s.host.Render(time, kOdd), kOfxStatOK);
    const double t = 0.2 + (0.8 - 0.2) * (time - 1) / 4;
    const Values v{static_cast<int32_t>(std::lround(t * 65536)), Channel::kLuminance, false, 0};
    EXPECT_EQ(Window(s.output, kOdd), Expected(s.source, kOdd, v)) << "frame " << time;
  }
}

// One way in which the images do not suit the plug-in, with the status and a part of the message
// it must give. The source really has source_depth, while the output is a float image in every
// case, so a source of another depth is enough to make the two differ.
struct RefusalCase {
  const char* name;
  Depth source_depth;
  const char* components;  // of the Source clip's images
  const char* depth;       // what both clips' images say they hold, "" for the truth
  bool output_missing;
  OfxStatus status;
  const char* message;
};
constexpr RefusalCase kRefusalCases[] = {
    {"DepthsDiffer", Depth::kByte, kOfxImageComponentRGBA, "", false, kOfxStatErrImageFormat,
     "Source clip's image is OfxBitDepthByte but the Output clip's is OfxBitDepthFloat"},
    {"Alpha", Depth::kFloat, kOfxImageComponentAlpha, "", false, kOfxStatErrImageFormat,
     "holds OfxImageComponentAlpha; QZ Threshold renders OfxImageComponentRGBA images"},
    {"Half", Depth::kFloat, kOfxImageComponentRGBA, kOfxBitDepthHalf, false,
     kOfxStatErrImageFormat, "is OfxBitDepthHalf; QZ Threshold renders byte, short and float"},
    // What the host says reaches the message as it is, never as a format.
    {"PercentsInTheDepth", Depth::kFloat, kOfxImageComponentRGBA, "Depth%s%n%%", false,
     kOfxStatErrImageFormat, "is Depth%s%n%%; QZ Threshold renders"},
    {"NoOutput", Depth::kFloat, kOfxImageComponentRGBA, "", true, kOfxStatFailed,
     "fetching the image of the clip Output failed (kOfxStatFailed)"},
};

class OfxRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OfxRefusal, ImagesItCannotRenderGiveTheStatusAndAMessage) {
  const RefusalCase& c = GetParam();
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage source({c.source_depth, kOdd}), output({Depth::kFloat, kOdd});
  s.host.SetImage("Source", &source);
  // A null image leaves the Output clip with nothing to fetch, which is a failure. The same lack
  // on the Source clip is not one.
  s.host.SetImage("Output", c.output_missing ? nullptr : &output);
  s.host.instance().clips.at("Source")->components = c.components;
  s.host.instance().clips.at("Source")->depth = c.depth;
  // Both clips claim the same depth, so the refusal is about the depth itself. Were only one
  // changed, the case would be the same as the one where the depths differ.
  s.host.instance().clips.at("Output")->depth = c.depth;
  EXPECT_EQ(s.host.Render(0, kOdd), c.status);
  const std::vector<std::string> messages = s.host.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
  EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
  EXPECT_TRUE(UntouchedOutside(output, {0, 0, 0, 0})) << "nothing written";
}
INSTANTIATE_TEST_SUITE_P(Each, OfxRefusal, ::testing::ValuesIn(kRefusalCases), CaseName());

TEST(OfxFailures, AMissingSourceImageIsTransparentBlack) {
  Started s;
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage output({Depth::kByte, kOdd});
  s.host.SetImage("Output", &output);
  const Values v{0x8000, Channel::kAlpha, true, 0};
  SetValues(s.host, v);
  ASSERT_EQ(s.host.Render(0, kOdd), kOfxStatOK);
  // An image with empty bounds has no pixel inside, so Expected feeds zeros to the core for the
  // whole window. Only its depth matters, as it picks the arithmetic.
  HostImage black({Depth::kByte, {0, 0, 0, 0}});
  EXPECT_EQ(Window(output, kOdd), Expected(black, kOdd, v));
}

struct SuiteCase {
  const char* name;
  const char* suite;
  bool required;
};
constexpr SuiteCase kSuiteCases[] = {
    {"Property", kOfxPropertySuite, true},
    {"ImageEffect", kOfxImageEffectSuite, true},
    {"Parameter", kOfxParameterSuite, true},
    {"MultiThread", kOfxMultiThreadSuite, false},
    {"Message", kOfxMessageSuite, false},
};

class OfxMissingSuite : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(OfxMissingSuite, LoadFailsForARequiredOneAndRendersWithoutAnOptionalOne) {
  const SuiteCase& c = GetParam();
  Started s({.missing_suites = {c.suite}});
  ASSERT_EQ(s.open_error, "");
  // Load is called alone here, as the failure has to come from loading and not from a later step
  // of Start. The message suite is present in every required case, so the missing suite can be
  // named in a message.
  if (c.required) {
    EXPECT_EQ(s.host.Load(), kOfxStatErrMissingHostFeature);
    const std::vector<std::string> messages = s.host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.suite), std::string::npos) << messages[0];
    EXPECT_EQ(s.host.Describe(), kOfxStatErrMissingHostFeature) << "no action after a failed load";
    return;
  }
  ASSERT_EQ(s.host.Start(), kOfxStatOK);
  HostImage source({Depth::kFloat, kOdd}), output({Depth::kFloat, kOdd});
  source.FillRandom(3);
  s.host.SetImage("Source", &source);
  s.host.SetImage("Output", &output);
  ASSERT_EQ(s.host.Render(0, kOdd), kOfxStatOK);
  EXPECT_EQ(Window(output, kOdd), Expected(source, kOdd, Values{}));
}
INSTANTIATE_TEST_SUITE_P(Each, OfxMissingSuite, ::testing::ValuesIn(kSuiteCases), CaseName());

// One suite and the number of its functions. The suites are plain records of function pointers, so
// the record's size divided by a pointer's is that number, and the loop over it covers every
// function without a list of names. OfxMessageSuiteV1 holds a single one.
struct SuiteFunctionsCase {
  const char* name;
  const char* suite;
  size_t functions;  // in the suite's record
  bool required;
};
constexpr SuiteFunctionsCase kSuiteFunctionsCases[] = {
    {"Property", kOfxPropertySuite, sizeof(OfxPropertySuiteV1) / sizeof(void*), true},
    {"ImageEffect", kOfxImageEffectSuite, sizeof(OfxImageEffectSuiteV1) / sizeof(void*), true},
    {"Parameter", kOfxParameterSuite, sizeof(OfxParameterSuiteV1) / sizeof(void*), true},
    {"MultiThread", kOfxMultiThreadSuite, sizeof(OfxMultiThreadSuiteV1) / sizeof(void*), false},
    {"Message", kOfxMessageSuite, sizeof(OfxMessageSuiteV1) / sizeof(void*), false},
};

class OfxNullFunction : public ::testing::TestWithParam<SuiteFunctionsCase> {};

// Each function of the suite null in turn. A suite with a null function that the plug-in calls
// is a missing suite: a required one fails the load with a message, an optional one is done
// without (a render on the calling thread, failures with a status only); a null function that
// the plug-in does not call changes nothing.
TEST_P(OfxNullFunction, IsAMissingSuiteOrChangesNothing) {
  const SuiteFunctionsCase& c = GetParam();
  HostImage source({Depth::kFloat, kOdd});
  source.FillRandom(12);
  // Computed once, before the loop. Each pass gets a new host and a new output, but they share
  // this source, which a render must leave as it is.
  const std::vector<double> want = Expected(source, kOdd, kRgbInvertBlend);
  for (size_t function = 0; function < c.functions; ++function) {
    SCOPED_TRACE("function " + std::to_string(function) + " of " + c.suite + " null");
    Started s({.null_functions = {{c.suite, function}}});
    ASSERT_EQ(s.open_error, "");
    const OfxStatus loaded = s.host.Load();
    // Only a required suite may fail the load. If an optional one does, the expectation on
    // c.required fails. Nothing more can be asked of a plug-in that did not load, so the loop goes
    // on to the next function.
    if (loaded != kOfxStatOK) {
      EXPECT_TRUE(c.required);
      EXPECT_EQ(loaded, kOfxStatErrMissingHostFeature);
      const std::vector<std::string> messages = s.host.Messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(c.suite), std::string::npos) << messages[0];
      continue;
    }
    // The remaining steps up to an instance are sent one by one, since the load above had to be
    // looked at separately.
    ASSERT_EQ(s.host.Describe(), kOfxStatOK);
    ASSERT_EQ(s.host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    ASSERT_EQ(s.host.CreateInstance(), kOfxStatOK);
    HostImage output({Depth::kFloat, kOdd});
    s.host.SetImage("Source", &source);
    s.host.SetImage("Output", &output);
    SetValues(s.host, kRgbInvertBlend);
    ASSERT_EQ(s.host.Render(0, kOdd), kOfxStatOK);
    EXPECT_EQ(Window(output, kOdd), want);
    // Choice 4 is one past the last, so this render must fail. It shows whether messages still get
    // through: one is expected, or none when the message suite's only function is the null one.
    // The status is the same in both cases.
    s.host.SetValue("channel", 4);
    EXPECT_EQ(s.host.Render(0, kOdd), kOfxStatErrValue);
    EXPECT_EQ(s.host.Messages().size(), std::string(c.suite) == kOfxMessageSuite ? 0u : 1u);
    EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
  }
}
INSTANTIATE_TEST_SUITE_P(Each, OfxNullFunction, ::testing::ValuesIn(kSuiteFunctionsCases),
                         CaseName());

// Start, ask for the regions of interest and render a short frame; kOfxStatOK or the first
// failure.
OfxStatus StartAndRender(OfxTestHost& host, HostImage& source, HostImage& output) {
  // kOfxStatOK is zero, so the condition holds only for a failure, and the steps after it are
  // skipped. A call that fails inside Start is thus reported by the status of that step and not by
  // a later one.
  if (const OfxStatus s = host.Start()) return s;
  OfxRectD roi{};
  if (const OfxStatus s = host.RegionsOfInterest({0, 0, 13, 7}, &roi)) return s;
  host.SetImage("Source", &source);
  host.SetImage("Output", &output);
  SetValues(host, kRgbInvertBlend);
  return host.Render(2, kOdd);
}

TEST(OfxFailures, EveryHostCallFailingInTurnGivesAStatusAndAMessageOrTheRightFrame) {
  HostImage source({Depth::kShort, kOdd, 4, true});
  source.FillRandom(9);
  const std::vector<double> want = Expected(source, kOdd, kRgbInvertBlend);
  struct DisarmAtEnd {  // however the test ends, the tests after it run unarmed
    ~DisarmAtEnd() { qz::ofxhost::Disarm(); }
  } disarm_at_end;
  // Calls are numbered from 1, so arming 0 lets them all succeed. This first run checks that the
  // frame can be rendered at all and counts the calls; the loop below then fails each of them
  // once.
  qz::ofxhost::ArmFault(0);
  size_t calls = 0;
  {
    Started clean;
    HostImage output({Depth::kShort, kOdd});
    ASSERT_EQ(StartAndRender(clean.host, source, output), kOfxStatOK);
    // Read while the host still exists, so calls made as it is torn down are not in the count.
    calls = qz::ofxhost::CallsCounted().size();
  }
  // A guard against an empty test: if the counting stopped working, the loop would run zero times
  // and everything would pass.
  ASSERT_GT(calls, 40u);
  // Calls whose failure the plug-in gets past: the optional message suite, the host's threads
  // (it renders on its own thread), the release of an image, the optional properties.
  const auto tolerated = [](const std::string& call) {
    // Looked at only when the whole run reported success. A call is known by its name and
    // property, not by its suite, so fetchSuite is accepted as a whole: losing a required suite
    // gives a failing status and never gets this far.
    for (const std::string& property : kOptionalProperties)
      if (call == "propSet " + property || call == "propSetN " + property) return true;
    return call == "message" || call == "multiThread" || call == "multiThreadNumCPUs" ||
           call == "clipReleaseImage" || call == "fetchSuite";
  };
  for (size_t n = 1; n <= calls; ++n) {
    // Armed before the host is made, so that the calls during loading are counted too. Each pass
    // has its own host and output, and nothing an earlier failure left behind can affect it.
    qz::ofxhost::ArmFault(static_cast<long>(n));
    Started s;
    HostImage output({Depth::kShort, kOdd});
    const OfxStatus status = StartAndRender(s.host, source, output);
    const std::string failed = qz::ofxhost::FailedCall();
    SCOPED_TRACE("call " + std::to_string(n) + " (" + failed + ") failing");
    // Holds whether the run failed or not: an image fetched before the failure must still be given
    // back.
    EXPECT_EQ(s.host.ImagesOutstanding(), 0u);
    if (status == kOfxStatOK) {
      EXPECT_TRUE(tolerated(failed)) << "a failure reported as success";
      EXPECT_EQ(Window(output, kOdd), want);
      continue;
    }
    // This status means that the plug-in did not handle the action, and a host would carry on with
    // its default. A real failure must not look like that.
    EXPECT_NE(status, kOfxStatReplyDefault);
    // Every failure is posted, unless posting was what failed or the message suite is missing.
    if (failed != "message" && failed != "fetchSuite") {
      // Exactly one: a failure is posted where it is found and not again on the way out. A failed
      // fetchSuite is left out because the name does not tell whether it was the message suite
      // that was lost.
      EXPECT_EQ(s.host.Messages().size(), 1u);
    }
  }
}

}  // namespace
