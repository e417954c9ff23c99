// SPDX-License-Identifier: GPL-2.0-or-later
// The render: images fetched and checked, the window clipped to the output, rows split over the
// host's threads, each row's spans rendered by the effect core at the images' depth.
#include "RenderAction.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "../effect/Render.h"
#include "ClipImage.h"
#include "OfxFailure.h"
#include "ParamValues.h"
#include "Properties.h"
#include "../effect/ShortSpan.h"
#include "Suites.h"

namespace qz::ofx {

namespace {

struct Job {
  qz::effect::Values values;
  const ClipImage& source;
  const ClipImage& output;
  OfxRectI window;
  bool in_place = false;  // the output is the source's memory, pixel for pixel
};

// One span of `width` pixels; `scratch` holds 4 * width samples.
template <typename Sample>
void RenderSpan(const qz::effect::Values& values, const Sample* in, Sample* out, int64_t width,
                Sample* scratch) {
  if constexpr (std::is_same_v<Sample, uint16_t>) {
    qz::effect::RenderShortSpan(values, in, out, width, scratch);
  } else {
    qz::effect::Render<Sample>(values, qz::effect::Order::kRgba, {in, 0}, {out, 0}, width, 1);
  }
}

// Rows top..bottom of the window. Each row is three spans: left of the source's bounds, within
// them, right of them; outside the source the input is transparent black.
template <typename Sample>
void RenderRows(const Job& job, int top, int bottom) {
  constexpr std::ptrdiff_t kPixelBytes = 4 * sizeof(Sample);
  const OfxRectI& w = job.window;
  const OfxRectI s = job.source.empty() ? OfxRectI{w.x1, w.y1, w.x1, w.y1} : job.source.bounds();
  const int inner_left = std::clamp(s.x1, w.x1, w.x2);
  const int inner_right = std::clamp(s.x2, inner_left, w.x2);
  const size_t samples = 4 * static_cast<size_t>(int64_t{w.x2} - w.x1);
  std::vector<Sample> zeros, row, scratch(std::is_same_v<Sample, uint16_t> ? samples : 0);
  for (int y = top; y < bottom; ++y) {
    const bool source_row = !job.source.empty() && y >= s.y1 && y < s.y2;
    const int cuts[] = {w.x1, inner_left, inner_right, w.x2};
    for (int span = 0; span < 3; ++span) {
      const int left = cuts[span], right = cuts[span + 1];
      if (left == right) continue;
      const Sample* in;
      if (span == 1 && source_row) {
        in = reinterpret_cast<const Sample*>(job.source.Pixel(left, y, kPixelBytes));
        if (job.in_place) {  // the span is written over as it is read: render from a copy
          row.assign(in, in + 4 * (int64_t{right} - left));
          in = row.data();
        }
      } else {
        if (zeros.empty()) zeros.assign(samples, Sample{});
        in = zeros.data();
      }
      auto* out = reinterpret_cast<Sample*>(job.output.Pixel(left, y, kPixelBytes));
      RenderSpan<Sample>(job.values, in, out, int64_t{right} - left, scratch.data());
    }
  }
}

struct ThreadJob {
  const Job& job;
  void (*rows)(const Job&, int, int);
  std::atomic<bool> failed{false};
};

// Band `index` of `count` of the window's rows; the only failure inside is running out of memory.
void RenderBand(unsigned index, unsigned count, void* argument) {
  auto& t = *static_cast<ThreadJob*>(argument);
  const int64_t y1 = t.job.window.y1, rows = int64_t{t.job.window.y2} - y1;
  try {
    t.rows(t.job, static_cast<int>(y1 + rows * index / count),
           static_cast<int>(y1 + rows * (index + 1) / count));
  } catch (...) {
    t.failed = true;
  }
}

// On the host's threads when it has them and they start; otherwise, or when the host is already
// running us on one of its threads, on this one (a render may be repeated: it only writes).
void RenderOnThreads(ThreadJob& t) {
  const OfxMultiThreadSuiteV1* threads = TheSuites().threads;
  const int64_t rows = int64_t{t.job.window.y2} - t.job.window.y1;
  unsigned cpus = 1;
  if (threads && threads->multiThreadNumCPUs(&cpus) != kOfxStatOK) cpus = 1;
  // A few bands per processor, so that one thread held up elsewhere does not hold up the
  // frame; the host runs at most one per processor at a time.
  const auto count =
      static_cast<unsigned>(std::clamp<int64_t>(cpus > 1 ? 4 * int64_t{cpus} : 1, 1, rows));
  if (count < 2 || threads->multiThread(RenderBand, count, &t) != kOfxStatOK) {
    t.failed = false;
    RenderBand(0, 1, &t);
  }
  if (t.failed) throw std::bad_alloc();
}

template <typename Sample>
void RenderAtDepth(Job job) {
  constexpr std::ptrdiff_t kPixelBytes = 4 * sizeof(Sample);
  job.output.CheckLayout(kPixelBytes);
  if (!job.source.empty()) {
    job.source.CheckLayout(kPixelBytes);
    const ClipImage::Sharing sharing = job.source.SharingWith(job.output, kPixelBytes);
    if (sharing == ClipImage::Sharing::kOverlapping)
      throw OfxFailure{kOfxStatErrImageFormat,
                       Named(": the Source clip's image overlaps the Output clip's other "
                             "than pixel for pixel")};
    job.in_place = sharing == ClipImage::Sharing::kInPlace;
  }
  ThreadJob t{job, RenderRows<Sample>};
  RenderOnThreads(t);
}

OfxRectI Intersection(const OfxRectI& a, const OfxRectI& b) {
  OfxRectI r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  if (r.x2 < r.x1) r.x2 = r.x1;
  if (r.y2 < r.y1) r.y2 = r.y1;
  return r;
}

}  // namespace

void Render(OfxImageEffectHandle instance, OfxPropertySetHandle in_args) {
  const OfxTime time = GetDouble(in_args, kOfxPropTime);
  const OfxRectI window = GetRectI(in_args, kOfxImageEffectPropRenderWindow);
  const qz::effect::Values values = ReadValues(instance, time);
  const ClipImage output(instance, kOfxImageEffectOutputClipName, time, true);
  const ClipImage source(instance, kOfxImageEffectSimpleSourceClipName, time, false);
  if (!source.empty() && source.depth() != output.depth())
    throw OfxFailure{kOfxStatErrImageFormat, Named(": the Source clip's image is ") +
                                                 source.depth() + " but the Output clip's is " +
                                                 output.depth()};
  const Job job{values, source, output, Intersection(window, output.bounds())};
  if (job.window.x1 == job.window.x2 || job.window.y1 == job.window.y2) return;
  const std::string& depth = output.depth();
  if (depth == kOfxBitDepthByte) return RenderAtDepth<uint8_t>(job);
  if (depth == kOfxBitDepthShort) return RenderAtDepth<uint16_t>(job);
  if (depth == kOfxBitDepthFloat) return RenderAtDepth<float>(job);
  throw OfxFailure{kOfxStatErrImageFormat, Named(": the Output clip's image is ") + depth + "; " +
                                               Named(" renders byte, short and float images")};
}

void RegionsOfInterest(OfxPropertySetHandle in_args, OfxPropertySetHandle out_args) {
  SetRectD(out_args, kOfxImageClipPropRoIPrefix kOfxImageEffectSimpleSourceClipName,
           GetRectD(in_args, kOfxImageEffectPropRegionOfInterest));
}

}  // namespace qz::ofx
