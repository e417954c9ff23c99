// What the preview renders: the effect module in a host, the input's frames, and the pictures the
// page shows, each frame rendered at the file's own depth by the smart path.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../minihost/Host.h"
#include "../../minihost/Module.h"
#include "PreviewSettings.h"
#include "RenderCoalescer.h"

class PreviewSession {
 public:
  // Loads the module, checks that every frame's file exists and reads the first, so that a bad
  // input is reported before the server starts. Throws UsageError or ToolError naming the file,
  // flag or module at fault, as `render` does.
  explicit PreviewSession(PreviewFiles files);

  const PreviewFiles& files() const { return files_; }
  FrameRange frames() const { return files_.frames.value_or(FrameRange{}); }
  // The first frame's size and format.
  A_long width() const { return width_; }
  A_long height() const { return height_; }
  PF_PixelFormat format() const { return format_; }

  // The frame rendered with `settings`, as a display PNG; nothing when a newer request superseded
  // this one before it started (see RenderCoalescer). Safe from any thread. Throws ToolError
  // naming the frame when its file cannot be read or the effect fails.
  std::optional<std::string> RenderPng(const PreviewSettings& settings);
  // The frame as read, as a display PNG. Safe from any thread; throws like RenderPng.
  std::string SourcePng(int64_t frame);
  // The histogram panel of the frame and channel of `settings`, as JSON (see HistogramPanel.h).
  // Safe from any thread; throws like RenderPng.
  std::string HistogramJson(const PreviewSettings& settings);

 private:
  struct Source {
    int64_t frame = -1;
    std::shared_ptr<minihost::World> world;
    std::string png;                        // made when first asked for
    std::string histograms[CHANNEL_ALPHA];  // per channel from 1, made when first asked for
  };
  // The frame's pixels, read unless it is the one held. Called with source_mutex_ held.
  Source& SourceOf(int64_t frame);
  std::string NameOf(int64_t frame) const;
  minihost::FrameTime TimeOf(int64_t frame) const;

  PreviewFiles files_;
  std::vector<std::string> paths_;  // per frame, from the first
  A_long width_ = 0, height_ = 0;
  PF_PixelFormat format_ = PF_PixelFormat_INVALID;
  minihost::Module module_;
  minihost::Host host_;
  minihost::ThreadPool pool_{0};  // the image layer's conversions and encoding, on every thread
  RenderCoalescer renders_;
  std::optional<minihost::World> output_;  // used by the render running
  std::mutex source_mutex_;
  Source source_;
};
