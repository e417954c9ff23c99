// SPDX-License-Identifier: GPL-2.0-or-later
// Rendered frames against the reference model: odd geometry, both rendering paths, float
// specials, random parameter values and the frames of a sequence by time, at every depth.
#include <iterator>
#include <limits>
#include <map>

#include "Check.h"
#include "RandomFrames.h"
#include "ReferenceRender.h"

namespace qz::validator {

namespace {

using minihost::RenderPath;
using minihost::World;

// Renders random or chosen frames through the host and compares them with what ReferenceRender
// makes of the same input. RenderAndCompare is the shared step: it sets the parameters, runs the
// model and the module, and compares their outputs. SequenceTimes goes through the same steps
// itself because its input changes with time, and ClassicEqualsSmart compares the two paths with
// each other instead of with the model. Inputs and random parameters draw on the check's one
// generator, so adding or removing a draw changes what is drawn after it.
constexpr RenderPath kPaths[] = {RenderPath::kClassic, RenderPath::kSmart};

// Sets all four together, because a host keeps its values from one frame to the next. Indices 1 to
// 4 follow the order in which the parameters are defined: threshold, channel, invert, blend.
void SetParams(minihost::Host& host, const FrameParams& p) {
  host.SetParam(1, p.threshold);
  host.SetParam(2, p.channel);
  host.SetParam(3, p.invert);
  host.SetParam(4, p.blend);
}

std::string Describe(PF_PixelFormat format, RenderPath path, A_long width, A_long height,
                     const FrameParams& p) {
  // The values are printed raw, so a threshold of one half reads 32768 and can be put back into
  // FrameParams as it stands to repeat a frame.
  return std::string(PF_PixelFormatName(format)) + " " + minihost::RenderPathName(path) + " " +
         std::to_string(width) + "x" + std::to_string(height) + " threshold " +
         std::to_string(p.threshold) + " channel " + std::to_string(p.channel) + " invert " +
         std::to_string(p.invert) + " blend " + std::to_string(p.blend);
}

// Renders `input` into a canary-filled output of `layout` and compares the frame with the
// model, pixel for pixel and bit for bit. The host checks the input, guards and padding.
void RenderAndCompare(Check& check, minihost::Host& host, RenderPath path, World& input,
                      const minihost::WorldLayout& layout, const FrameParams& p) {
  SetParams(host, p);
  // The expected world takes the output's layout as well as its size, so the model works on the
  // same extent as the module.
  World output(input.format(), input.width(), input.height(), layout);
  World expected(input.format(), input.width(), input.height(), layout);
  ReferenceRender(input, expected, p);
  const std::string where = Describe(input.format(), path, input.width(), input.height(), p);
  const PF_Err err = host.RenderFrame(path, {}, input, output);
  // An error does not end the comparison: the pixels are still checked, so one failed render can
  // record more than one fault.
  check.Expect(err == PF_Err_NONE, where + " returned " + std::to_string(err));
  check.Expect(output.Pixels() == expected.Pixels(), where + ": pixels differ from the model");
  check.ExpectNoViolations(host, where);
  check.Count("frames");
}

FrameParams RandomParams(std::mt19937& rng) {
  // The braces make the draws run from left to right, so their order is fixed by the language.
  // Threshold covers 0 to 0x10000 with both ends included, and channel covers 1 to 4. Blend is 0
  // in about two of three cases and otherwise takes one more draw.
  return {A_long(rng() % 0x10001), A_long(rng() % 4 + 1), A_long(rng() % 2),
          rng() % 3 ? 0 : A_long(rng() % 0x10001)};
}

}  // namespace

void Geometry(Check& check) {
  minihost::Host& host = check.NewHost();
  struct Shape {
    A_long width, height;
  };
  // The sizes include a single pixel, a single row, a single column and odd widths, where code
  // that works on several pixels at a time meets its leftovers.
  const Shape kShapes[] = {{1, 1}, {2, 1}, {1, 5}, {7, 3}, {33, 17}};
  for (PF_PixelFormat format : minihost::kPixelFormats)
    for (const Shape& shape : kShapes)
      for (A_long padding : {0, 16, 48})
        for (RenderPath path : kPaths) {
          World input(format, shape.width, shape.height, {.row_padding = padding});
          FillRandom(input, check.Random());
          // The whole world, and an extent away from the origin where the shape allows one.
          std::vector<PF_LRect> extents = {{0, 0, shape.width, shape.height}};
          // The inset of one pixel on every side needs more than two pixels each way, or nothing
          // would be left of it. For 7x3 it is {1, 1, 6, 2}.
          if (shape.width > 2 && shape.height > 2)
            extents.push_back({1, 1, shape.width - 1, shape.height - 1});
          // The right part of the top row, which starts in mid-row and ends at the world's edge:
          // {3, 0, 7, 1} for 7x3 and {16, 0, 33, 1} for 33x17.
          if (shape.width > 3) extents.push_back({shape.width / 2, 0, shape.width, 1});
          for (const PF_LRect& extent : extents) {
            FrameParams p = RandomParams(check.rng());
            p.blend = 0;  // the host's blend covers the whole world; the kernels only the extent
            RenderAndCompare(check, host, path, input, {.row_padding = padding, .extent = extent},
                             p);
          }
        }
}

void ClassicEqualsSmart(Check& check) {
  if (!check.Declares(PF_OutFlag2_SUPPORTS_SMART_RENDER, "smart rendering")) return;
  minihost::Host& host = check.NewHost();
  // The extent leaves a margin on all four sides of the 37x23 world: 3 columns left, 2 rows above,
  // 2 columns right and 3 rows below.
  const minihost::WorldLayout layout{.row_padding = 32, .extent = PF_LRect{3, 2, 35, 20}};
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    World input(format, 37, 23, layout);
    FillRandom(input, check.Random());
    for (A_long channel = 1; channel <= 4; ++channel)
      for (A_long invert : {0, 1}) {
        // Threshold and blend stay random, while channel and invert are overwritten so that their
        // eight combinations are all covered at each depth.
        FrameParams p = RandomParams(check.rng());
        p.channel = channel;
        p.invert = invert;
        SetParams(host, p);
        World classic(format, 37, 23, layout), smart(format, 37, 23, layout);
        const std::string where = Describe(format, RenderPath::kSmart, 37, 23, p);
        check.Expect(host.RenderFrame(RenderPath::kClassic, {}, input, classic) == PF_Err_NONE,
                     where + ": classic failed");
        check.Expect(host.RenderFrame(RenderPath::kSmart, {}, input, smart) == PF_Err_NONE,
                     where + ": smart failed");
        // Equal frames show that the paths agree, not that they are right; the comparison with the
        // model is left to the other checks.
        check.Expect(classic.Pixels() == smart.Pixels(), where + ": classic and smart differ");
        check.ExpectNoViolations(host, where);
        check.Count("frame pairs");
      }
  }
}

void FloatSpecials(Check& check) {
  if (!check.Declares(PF_OutFlag2_FLOAT_COLOR_AWARE, "float colour")) return;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Besides the non-finite and denormal values, these sit on and just above the thresholds used
  // below: 0.5 is 0x8000 / 0x10000 and 0.50001526 is 0x8001 / 0x10000, one fixed-point step
  // higher.
  const float kSpecials[] = {kNaN,  -kNaN, kInf, -kInf, -0.0f, 0.0f, -1.0f, 1.0f, 1.0000305f,
                             0.5f, 0.50001526f, 2.0f, std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max()};
  constexpr A_long kCount = static_cast<A_long>(std::size(kSpecials));
  // Every special in every channel beside every other: one pixel per combination of two channels'
  // values, the other two random specials.
  World input(PF_PixelFormat_ARGB128, kCount, kCount * 6);
  std::mt19937& rng = check.rng();
  for (A_long y = 0; y < input.height(); ++y)
    for (A_long x = 0; x < input.width(); ++x) {
      float v[4];
      // All four channels are filled first; the two that belong to the pair are overwritten below.
      for (float& c : v) c = kSpecials[rng() % kCount];
      const int pair = y / kCount;  // which two channels take x and y's specials
      // The six bands of rows take the six pairs of channels: 0-1, 1-2, 2-3, 3-0, then 0-2 and
      // 1-3. The pair / 4 term widens the gap to two for the last two bands, which would otherwise
      // repeat the first two. Row 67, for example, is in band 4, so channel 0 takes kSpecials[x]
      // and channel 2 takes kSpecials[7], which is 1.0.
      const int a = pair % 4, b = (pair + 1 + pair / 4) % 4;
      v[a] = kSpecials[x];
      v[b] = kSpecials[y % kCount];
      input.At<PF_PixelFloat>(x, y) = {v[0], v[1], v[2], v[3]};
    }
  minihost::Host& host = check.NewHost();
  // The input is filled once, so all 4 x 2 x 3 x 2 = 48 renders see the same pixels.
  for (A_long channel = 1; channel <= 4; ++channel)
    for (A_long invert : {0, 1})
      for (A_long threshold : {0, 0x8000, 0x10000})
        for (RenderPath path : kPaths)
          RenderAndCompare(check, host, path, input, {}, {threshold, channel, invert, 0});
}

void ParameterFuzz(Check& check) {
  std::mt19937& rng = check.rng();
  // These lists mix values in range with values just outside it and at the limits of A_long.
  // RenderAndCompare expects success for all of them, so the model has to give a result for
  // out-of-range parameters too.
  const A_long kThresholds[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10001, -1, -0x8000,
                                0x7FFFFFFF, std::numeric_limits<A_long>::min()};
  const A_long kChannels[] = {1, 2, 3, 4, 0, 5, -1, 1000, std::numeric_limits<A_long>::min()};
  const A_long kBlends[] = {0, 1, 0x8000, 0xFFFE, 0xFFFF, 0x10000, -1, 0x7FFFFFFF};
  minihost::Host& host = check.NewHost();
  for (int i = 0; i < 300; ++i) {
    const auto pick = [&](const auto& values) { return values[rng() % std::size(values)]; };
    // Half of the thresholds are any 32-bit value, and a quarter of the inverts are too, so invert
    // is not limited to 0 and 1.
    FrameParams p{rng() % 2 ? A_long(rng()) : pick(kThresholds), pick(kChannels),
                  rng() % 4 ? A_long(rng() % 2) : A_long(rng()), pick(kBlends)};
    const PF_PixelFormat format = minihost::kPixelFormats[rng() % 3];
    World input(format, A_long(rng() % 17 + 1), A_long(rng() % 9 + 1));
    FillRandom(input, check.Random());
    RenderAndCompare(check, host, kPaths[rng() % 2], input, {}, p);
  }
}

void SequenceTimes(Check& check) {
  // NTSC's 24000/1001 from a time that is not zero: a swap or misuse of the three time
  // arguments names a time without a frame, another frame, or a step that is not a frame's.
  constexpr A_long kStep = 1001, kFirst = 5, kFrames = 4;
  constexpr A_u_long kScale = 24000;
  // The two keys lie on the first and last frame, at times 5005 and 8008; the frames between are
  // at 6006 and 7007.
  const auto threshold = minihost::ParamValue::Keyframed(
      {{kFirst * kStep, 0x1000}, {(kFirst + kFrames - 1) * kStep, 0xF000}});
  minihost::Host& host = check.NewHost();
  for (PF_PixelFormat format : minihost::kPixelFormats) {
    std::vector<World> frames;
    for (A_long f = 0; f < kFrames; ++f)
      FillRandom(frames.emplace_back(format, 7, 3), check.Random());
    std::map<A_long, World*> by_time;
    // The pointers are taken in a loop of their own, after the last emplace_back, because a
    // growing vector moves its elements and would leave earlier pointers dangling. `frames` must
    // outlive `source` for the same reason.
    for (A_long f = 0; f < kFrames; ++f) by_time[(kFirst + f) * kStep] = &frames[f];
    const auto source = minihost::LayerSource::Sequence(by_time);
    for (RenderPath path : kPaths)
      for (A_long f = 0; f < kFrames; ++f) {
        const minihost::FrameTime time{(kFirst + f) * kStep, kStep, kScale};
        FrameParams p = RandomParams(check.rng());
        SetParams(host, p);
        // Replaces the random threshold that SetParams has just set, so it has to come after it.
        // The model takes plain numbers, so p gets the track's value at this frame's time.
        host.SetParam(1, threshold);
        p.threshold = threshold.At(time.time, true);
        World output(format, 7, 3), expected(format, 7, 3);
        ReferenceRender(frames[f], expected, p);
        const std::string where = Describe(format, path, 7, 3, p) + " at " +
                                  std::to_string(time.time) + "/" + std::to_string(kScale);
        const PF_Err err = host.RenderFrame(path, time, source, output);
        check.Expect(err == PF_Err_NONE, where + " returned " + std::to_string(err));
        check.Expect(output.Pixels() == expected.Pixels(),
                     where + ": pixels differ from the model of the frame at that time");
        check.ExpectNoViolations(host, where);
        check.Count("frames");
      }
  }
}

}  // namespace qz::validator
