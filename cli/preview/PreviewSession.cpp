#include "PreviewSession.h"

#include <filesystem>

#include "../../params/ParamIndex.h"
#include "../SliderArgument.h"
#include "../ToolError.h"
#include "../io/Image.h"
#include "HistogramPanel.h"

namespace {

minihost::Module LoadModule(const std::string& path) {
  try {
    return minihost::Module(path);
  } catch (const minihost::ModuleError& e) {
    throw ToolError(e.what());
  }
}

minihost::HostOptions PreviewHostOptions() {
  minihost::HostOptions options;
  options.threads = 0;           // every hardware thread: one frame at a time, as fast as it goes
  options.check_worlds = false;  // the validator checks worlds; here only the result matters
  return options;
}

// The bytes as the body of a response.
std::string PngText(const std::vector<uint8_t>& png) { return {png.begin(), png.end()}; }

// Every frame's input path; a pattern needs --frames and --frames a pattern.
std::vector<std::string> PathsOf(const PreviewFiles& files) {
  const auto pattern = FramePattern::Find(files.input);
  if (!files.frames) {
    if (pattern)
      throw UsageError(files.input + ": holds a frame pattern; give --frames FIRST-LAST");
    return {files.input};
  }
  if (!pattern)
    throw UsageError("--frames: the input " + files.input +
                     " holds no frame pattern (#### or %04d) to number the frames");
  std::vector<std::string> paths;
  for (int64_t frame = files.frames->first; frame <= files.frames->last; ++frame)
    paths.push_back(pattern->PathOf(frame));
  return paths;
}

}  // namespace

PreviewSession::PreviewSession(PreviewFiles files)
    : files_(std::move(files)),
      paths_(PathsOf(files_)),
      module_(LoadModule(files_.plugin.value_or(minihost::Module::DefaultPath()))),
      host_(module_.main_entry(), PreviewHostOptions()) {
  for (size_t i = 0; i < paths_.size(); ++i) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(paths_[i], error))
      throw ToolError(NameOf(frames().first + static_cast<int64_t>(i)) + ": " +
                      (std::filesystem::exists(paths_[i], error) ? "not a file" : "no such file"));
  }
  if (const PF_Err err = host_.Setup())
    throw ToolError(module_.path() + ": setup failed with error " + std::to_string(err));
  const std::lock_guard lock(source_mutex_);
  const minihost::World& first = *SourceOf(frames().first).world;
  width_ = first.width();
  height_ = first.height();
  format_ = first.format();
}

// Counted from the first frame, as `render` counts, so that every frame's time fits.
minihost::FrameTime PreviewSession::TimeOf(int64_t frame) const {
  return minihost::FrameTime::OfFrame(static_cast<A_long>(frame - frames().first));
}

std::string PreviewSession::NameOf(int64_t frame) const {
  const std::string& path = paths_[frame - frames().first];
  return files_.frames ? "frame " + std::to_string(frame) + ": " + path : path;
}

PreviewSession::Source& PreviewSession::SourceOf(int64_t frame) {
  if (source_.frame != frame) {
    source_ = {};
    source_.world = std::make_shared<minihost::World>(
        imageio::ReadImage(paths_[frame - frames().first], {.pool = &pool_}).world);
    source_.frame = frame;
  }
  return source_;
}

std::optional<std::string> PreviewSession::RenderPng(const PreviewSettings& settings) {
  return renders_.Run([&] {
    const std::shared_ptr<minihost::World> input = [&] {
      const std::lock_guard lock(source_mutex_);
      return SourceOf(settings.frame).world;
    }();
    // The last frame's output is reused: a new one would cost its pages' first touch each time.
    if (!output_ || output_->format() != input->format() ||
        output_->width() != input->width() || output_->height() != input->height())
      output_.emplace(input->format(), input->width(), input->height(),
                      minihost::WorldLayout{.guard_bytes = 0});
    minihost::World& output = *output_;
    host_.SetParam(PARAM_THRESHOLD, ToFixed(settings.threshold));
    host_.SetParam(PARAM_CHANNEL, settings.channel);
    host_.SetParam(PARAM_INVERT, settings.invert ? 1 : 0);
    host_.SetParam(PARAM_BLEND, ToFixed(settings.blend));
    const PF_Err err = host_.RenderFrame(minihost::RenderPath::kSmart,
                                         TimeOf(settings.frame), *input, output);
    if (err != PF_Err_NONE)
      throw ToolError(NameOf(settings.frame) + ": the effect failed with error " +
                      std::to_string(err) + " (" + PF_ErrName(err) + ")");
    if (const auto violations = host_.TakeViolations(); !violations.empty())
      throw ToolError(NameOf(settings.frame) + ": the effect broke the host's rules: " +
                      violations.front().ToString());
    return PngText(imageio::EncodePreviewPng(output, &pool_));
  });
}

std::string PreviewSession::SourcePng(int64_t frame) {
  const std::lock_guard lock(source_mutex_);
  Source& source = SourceOf(frame);
  if (source.png.empty()) source.png = PngText(imageio::EncodePreviewPng(*source.world, &pool_));
  return source.png;
}

std::string PreviewSession::HistogramJson(const PreviewSettings& settings) {
  const std::lock_guard lock(source_mutex_);
  Source& source = SourceOf(settings.frame);
  std::string& json = source.histograms[settings.channel - 1];
  if (json.empty()) json = HistogramPanelJson(HistogramOf(*source.world, settings.channel)).dump();
  return json;
}
