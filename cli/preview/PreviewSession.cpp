// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's renders: the module in a host, the input's frames, and the pictures the page shows.
#include "PreviewSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "../../effect/Description.h"
#include "../../effect/Values.h"
#include "../frames/SliderArgument.h"
#include "../../support/ToolError.h"
#include "../../image/Image.h"
#include "../locate/ToolModules.h"
#include "../render/FrameWorld.h"
#include "HistogramPanel.h"
#include "PreviewPng.h"

namespace qz::cli {

namespace {

// Called from the constructor's initialiser list. Turning ModuleError into ToolError here gives
// callers one exception type for a bad module and a bad input file alike.
qz::minihost::Module LoadModule(const std::string& path) {
  try {
    return qz::minihost::Module(path);
  } catch (const qz::minihost::ModuleError& e) {
    throw ToolError(e.what());
  }
}

qz::minihost::HostOptions PreviewHostOptions() {
  qz::minihost::HostOptions options;
  options.threads = 0;           // every hardware thread: one frame at a time, as fast as it goes
  options.check_worlds = false;  // the validator checks worlds; here only the result matters
  return options;
}

// Frames held for a scrub back and forth: as many as fit in this, and the one in use.
constexpr size_t kHeldBytes = size_t{1} << 30;

size_t BytesOf(const io::Frame& frame) {
  return frame.row_bytes() * static_cast<size_t>(frame.height());
}

// `frame` at the largest size that fits in `fit` keeping its shape, each pixel the nearest of the
// frame's; nothing when the frame fits as it is.
std::shared_ptr<io::Frame> Reduced(const io::Frame& frame, PreviewSession::Size fit) {
  // A 4000x3000 frame in a fit of 1000x1000 gives min(0.25, 0.333) = 0.25, so 1000x750. A scale of
  // 1 or more returns null, which FrameOf takes to mean the frame's own pixels.
  const auto frame_width = static_cast<double>(frame.width());
  const auto frame_height = static_cast<double>(frame.height());
  const double scale = std::min(fit.width / frame_width, fit.height / frame_height);
  if (scale >= 1) return nullptr;
  // At least one pixel each way: a 10000x10 frame in 100x100 has scale 0.01, and its height of 0.1
  // would round to 0.
  const A_long width = std::max(1, static_cast<A_long>(std::lround(frame_width * scale)));
  const A_long height = std::max(1, static_cast<A_long>(std::lround(frame_height * scale)));
  auto reduced = std::make_shared<io::Frame>(frame.type(), width, height);
  const size_t bytes = io::PixelBytes(frame.type());
  // Byte offsets of the source pixel for each output column, worked out once because every row
  // uses the same ones. Sampling is at pixel centres: from 4000 to 1000 columns, x = 0 reads
  // column 2 and x = 999 reads column 3998. As x + 0.5 stays below width, the index stays inside
  // the frame.
  std::vector<size_t> columns(width);
  for (A_long x = 0; x < width; ++x)
    columns[x] = bytes * static_cast<size_t>((x + 0.5) * frame_width / width);
  for (A_long y = 0; y < height; ++y) {
    const uint8_t* from = frame.Row(static_cast<int64_t>((y + 0.5) * frame_height / height));
    uint8_t* to = reduced->Row(y);
    for (A_long x = 0; x < width; ++x) std::memcpy(to + x * bytes, from + columns[x], bytes);
  }
  return reduced;
}

// The bytes as the body of a response.
std::string PngText(const std::vector<uint8_t>& png) { return {png.begin(), png.end()}; }

// Every frame's input path: a sequence's from its pattern.
std::vector<std::string> PathsOf(const PreviewFiles& files) {
  if (!files.frames) return {files.input};
  // value() relies on the input being a pattern whenever there are frames; otherwise it would
  // throw std::bad_optional_access. The last frame is included, and frame f ends up at index f -
  // first, the index used wherever paths_ is read.
  const FramePattern pattern = FramePattern::Find(files.input).value();
  std::vector<std::string> paths;
  for (int64_t frame = files.frames->first; frame <= files.frames->last; ++frame)
    paths.push_back(pattern.PathOf(frame));
  return paths;
}

}  // namespace

// The members are built in the order the class declares them, and each needs the one before: the
// paths come from files_, the module from files_.plugin, the host from the module's entry point.
// The same order makes the host go before the module whose code it calls. Keep it when adding
// members.
PreviewSession::PreviewSession(PreviewFiles files)
    : files_(std::move(files)),
      paths_(PathsOf(files_)),
      module_(LoadModule(files_.plugin ? *files_.plugin : EffectModulePath())),
      host_(module_.main_entry(), PreviewHostOptions()) {
  // Every path is checked before any frame is decoded, so a gap late in a sequence is reported at
  // the start. With the error_code overloads a path that cannot be queried counts as false instead
  // of throwing a filesystem exception.
  for (size_t i = 0; i < paths_.size(); ++i) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(paths_[i], error))
      throw ToolError(NameOf(frames().first + static_cast<int64_t>(i)) + ": " +
                      (std::filesystem::exists(paths_[i], error) ? "not a file" : "no such file"));
  }
  if (const PF_Err err = host_.Setup())
    throw ToolError(module_.path() + ": setup failed with error " + std::to_string(err));
  // SourceOf expects the mutex to be held. The frame read here stays in held_, so Prepare need not
  // read it again.
  const std::lock_guard lock(source_mutex_);
  const Source& first = SourceOf(frames().first);
  width_ = static_cast<A_long>(first.pixels->width());
  height_ = static_cast<A_long>(first.pixels->height());
  format_ = FormatOf(first.pixels->type());
  sample_type_ = first.type;
}

// The returned PNG is dropped on purpose: SourcePng also stores it in the held frame, and a later
// call without a fit gets it from there.
void PreviewSession::Prepare() { SourcePng(frames().first); }

// Counted from the first frame, as `render` counts, so that every frame's time fits.
qz::minihost::FrameTime PreviewSession::TimeOf(int64_t frame) const {
  return qz::minihost::FrameTime::OfFrame(static_cast<A_long>(frame - frames().first));
}

std::string PreviewSession::NameOf(int64_t frame) const {
  const std::string& path = paths_[frame - frames().first];
  return files_.frames ? "frame " + std::to_string(frame) + ": " + path : path;
}

// `frame` must lie in the range, as it indexes paths_ unchecked. Both a hit and a miss leave the
// frame at the front of held_, which keeps the list ordered by last use.
PreviewSession::Source& PreviewSession::SourceOf(int64_t frame) {
  const auto found = std::find_if(held_.begin(), held_.end(),
                                  [&](const Source& source) { return source.frame == frame; });
  if (found != held_.end()) {
    // splice relinks the node without copying the pixels or the PNGs kept with them.
    held_.splice(held_.begin(), held_, found);
    return held_.front();
  }
  // Read with the lock held, so two threads never decode the same frame at once. If reading
  // throws, held_ is unchanged.
  io::Image image = io::ReadImage(paths_[frame - frames().first], {.pool = &pool_});
  auto pixels = std::make_shared<io::Frame>(std::move(image.frame));
  // The count starts with the new frame, then adds the held ones from the most recent on. With
  // frames of 400 MiB the first held one makes 800 and stays; the next makes 1200, over 1024, and
  // goes. The sum is not reduced after an erase, so every older frame goes too. A new frame over
  // the limit by itself is still held. A render using an erased frame keeps its pixels through its
  // own shared_ptr.
  size_t bytes = BytesOf(*pixels);
  for (auto kept = held_.begin(); kept != held_.end();)
    if ((bytes += BytesOf(*kept->pixels)) > kHeldBytes) kept = held_.erase(kept);
    else ++kept;
  held_.push_front({.frame = frame, .pixels = std::move(pixels), .type = image.header.type});
  return held_.front();
}

std::shared_ptr<io::Frame> PreviewSession::FrameOf(Source& source, std::optional<Size> fit) {
  if (!fit) return source.pixels;
  // reduced_for is set even when Reduced returns null, so a frame that fits is not examined again
  // for the same size. Only one reduced size is kept per frame, and its PNG must be cleared along
  // with it or SourcePng would return a picture of the old size.
  if (!source.reduced_for || source.reduced_for->width != fit->width ||
      source.reduced_for->height != fit->height) {
    source.reduced = Reduced(*source.pixels, *fit);
    source.reduced_for = fit;
    source.reduced_png.clear();
  }
  return source.reduced ? source.reduced : source.pixels;
}

// Measures the full-size pixels, whatever size is shown. The result outlives the frame's place in
// held_, so going over a long sequence again needs no reading. It is returned by value because the
// reference is only good under the lock. Channels count from 1, hence the - 1.
MeasureHistogram PreviewSession::HistogramOfFrame(int64_t frame, qz::effect::Channel channel) {
  const std::lock_guard lock(source_mutex_);
  auto& histograms = histograms_[static_cast<size_t>(channel) - 1];
  histograms.resize(paths_.size());
  std::optional<MeasureHistogram>& histogram = histograms[frame - frames().first];
  if (!histogram) histogram = HistogramOf(WorldOver(*SourceOf(frame).pixels), channel, &pool_);
  return *histogram;
}

// Must be called without source_mutex_, which HistogramOfFrame takes for itself and which is not
// recursive.
qz::minihost::ParamValue PreviewSession::ThresholdFor(const PreviewSettings& settings,
                                                   int64_t frame) {
  if (!settings.auto_threshold)
    return SliderValue(settings.threshold, TimeOf(frames().first).time,
                       TimeOf(frames().last).time);
  const AutoThreshold& method = *settings.auto_threshold;
  const int64_t first = frames().first, last = frames().last;
  switch (settings.over.kind) {
    case AutoOver::kFrame: return Choose(HistogramOfFrame(frame, settings.channel), method).slider;
    case AutoOver::kSequence: {
      MeasureHistogram sequence;
      for (int64_t each = first; each <= last; ++each) {
        const MeasureHistogram part = HistogramOfFrame(each, settings.channel);
        // The first histogram is copied rather than merged into an empty one, so that the depth
        // later frames are compared with is a real one.
        if (each == first) sequence = part;
        else if (part.format != sequence.format)
          throw ToolError(NameOf(each) + ": its depth (" + DepthName(part.format) +
                          ") differs from the first frame's; over the sequence needs one depth");
        else Merge(sequence, part);
      }
      return Choose(sequence, method).slider;
    }
    case AutoOver::kWindow: {
      // Only the frames the window reaches are measured.
      const int64_t from = std::max(first, frame - (settings.over.window - 1) / 2);
      const int64_t to = std::min(last, frame + settings.over.window / 2);
      std::vector<ThresholdChoice> own;
      for (int64_t each = from; each <= to; ++each)
        own.push_back(Choose(HistogramOfFrame(each, settings.channel), method));
      // The window about `frame`, cut at the ends as over the whole sequence.
      return MedianOverWindow(own, settings.over.window)[frame - from].slider;
    }
  }
  return 0;
}

std::optional<std::string> PreviewSession::RenderPng(const PreviewSettings& settings,
                                                     std::optional<Size> fit) {
  // host_ and outputs_ have no mutex of their own: Run lets one job in at a time, and that is all
  // that guards them. Use them only inside it.
  return renders_.Run([&] {
    // The lock covers only the lookup. The shared_ptr keeps the input alive if another thread
    // pushes the frame out of held_ during the render, and ThresholdFor below can take the mutex.
    const std::shared_ptr<io::Frame> input = [&] {
      const std::lock_guard lock(source_mutex_);
      return FrameOf(SourceOf(settings.frame), fit);
    }();
    // Chosen from full-size frames even when the input is reduced, so the small picture is cut at
    // the same threshold as the full one.
    const qz::minihost::ParamValue threshold = ThresholdFor(settings, settings.frame);
    // The last output of each size is reused: a new one would cost its pages' first touch.
    std::optional<io::Frame>& output = outputs_[input->width() == width_ ? 0 : 1];
    if (!output || output->type() != input->type() || output->width() != input->width() ||
        output->height() != input->height())
      output.emplace(input->type(), input->width(), input->height());
    // All four are set for every render, since the host is shared and nothing of the previous
    // settings may carry over.
    host_.SetParam(qz::effect::kThresholdParam.id.number, threshold);
    host_.SetParam(qz::effect::kChannelParam.id.number, static_cast<A_long>(settings.channel));
    host_.SetParam(qz::effect::kInvertParam.id.number, settings.invert ? 1 : 0);
    host_.SetParam(qz::effect::kBlendParam.id.number, qz::effect::ToFixed(settings.blend));
    const PF_Err err = RenderFrame(host_, qz::minihost::RenderPath::kSmart, TimeOf(settings.frame),
                                   *input, *output);
    if (err != PF_Err_NONE)
      throw ToolError(NameOf(settings.frame) + ": the effect failed with error " +
                      std::to_string(err) + " (" + PF_ErrName(err) + ")");
    if (const auto violations = host_.TakeViolations(); !violations.empty())
      throw ToolError(NameOf(settings.frame) + ": the effect broke the host's rules: " +
                      violations.front().ToString());
    // A thresholded frame deflates to little at once; a blended one is sent stored.
    return PngText(EncodePreviewPng(
        *output, &pool_,
        settings.blend > 0 ? io::Compression::kNone : io::Compression::kFast));
  });
}

std::string PreviewSession::SourcePng(int64_t frame, std::optional<Size> fit) {
  std::shared_ptr<io::Frame> pixels;
  {
    const std::lock_guard lock(source_mutex_);
    Source& source = SourceOf(frame);
    pixels = FrameOf(source, fit);
    // FrameOf returns the frame's own pixels when there is no fit or the frame is within it; then
    // the full-size PNG serves.
    const std::string& png = pixels == source.pixels ? source.png : source.reduced_png;
    if (!png.empty()) return png;
  }
  // Encoded with the lock let go, so that a render of the frame read need not wait for it.
  std::string png =
      PngText(EncodePreviewPng(*pixels, &pool_, io::Compression::kNone));
  // The entry may have been dropped or reduced to another size meanwhile, so it is found again by
  // its pixels, not by the earlier reference. If it is gone, nothing is stored and the PNG is
  // still returned. Holding `pixels` keeps its address from being reused by another frame.
  const std::lock_guard lock(source_mutex_);
  for (Source& source : held_) {
    if (source.pixels == pixels) source.png = png;
    if (source.reduced == pixels) source.reduced_png = png;
  }
  return png;
}

std::string PreviewSession::HistogramJson(const PreviewSettings& settings) {
  return HistogramPanelJson(HistogramOfFrame(settings.frame, settings.channel)).dump();
}

std::vector<double> PreviewSession::SliderValues(const PreviewSettings& settings) {
  // Over the sequence, one value serves every frame.
  const bool one = settings.auto_threshold && settings.over.kind == AutoOver::kSequence;
  std::vector<double> values;
  // Under one sequence-wide threshold only the first frame calls ThresholdFor; the rest repeat its
  // value. The raw 16.16 value is divided by 65536, so 32768 comes out as 0.5.
  for (int64_t frame = frames().first; frame <= frames().last; ++frame)
    values.push_back(one && !values.empty()
                         ? values.back()
                         : ThresholdFor(settings, frame).At(TimeOf(frame).time, true) / 65536.0);
  return values;
}

}  // namespace qz::cli
