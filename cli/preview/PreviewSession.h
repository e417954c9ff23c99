// SPDX-License-Identifier: GPL-2.0-or-later
// What the preview renders: the effect module in a host, the input's frames, and the pictures the
// page shows, each frame rendered at the file's own depth by the smart path.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <iterator>
#include <vector>

#include "../../minihost/Host.h"
#include "../../minihost/Module.h"
#include "../auto/MeasureHistogram.h"
#include "../../image/FileHeader.h"
#include "../../image/Frame.h"
#include "PreviewSettings.h"
#include "RenderCoalescer.h"

namespace qz::cli {

class PreviewSession {
 public:
  struct Size {
    A_long width = 0, height = 0;
  };

  // Loads the module, checks that every frame's file exists and reads the first, so that a bad
  // input is reported before the server starts. Throws ToolError naming the file or module at
  // fault, as `render` does.
  explicit PreviewSession(PreviewFiles files);

  // Makes what the page's first picture needs that does not depend on its settings, so that the
  // picture comes sooner: the first frame as read, as a PNG. Throws like SourcePng.
  void Prepare();

  const PreviewFiles& files() const { return files_; }
  FrameRange frames() const { return files_.frames.value_or(FrameRange{}); }
  // The first frame's size and format.
  A_long width() const { return width_; }
  A_long height() const { return height_; }
  PF_PixelFormat format() const { return format_; }
  // How the first frame's file stores its samples.
  io::SampleType sample_type() const { return sample_type_; }

  // The frame rendered with `settings`, as a display PNG; nothing when a newer request superseded
  // this one before it started (see RenderCoalescer). With `fit`, a frame larger than it is
  // rendered from every few pixels of the input (the nearest to each pixel of the size that fits
  // in it), so that the picture the viewer shows comes at once and shows the full render's pixels.
  // Safe from any thread. Throws ToolError naming the frame when its file cannot be read or the
  // effect fails.
  std::optional<std::string> RenderPng(const PreviewSettings& settings,
                                       std::optional<Size> fit = {});
  // The frame as read, as a display PNG, at most `fit` as RenderPng. Safe from any thread; throws
  // like RenderPng.
  std::string SourcePng(int64_t frame, std::optional<Size> fit = {});
  // The histogram panel of the frame and channel of `settings`, as JSON (see HistogramPanel.h).
  // Safe from any thread; throws like RenderPng.
  std::string HistogramJson(const PreviewSettings& settings);
  // The slider value (0 to 1) each frame is rendered with under `settings`, first frame first:
  // the automatic threshold chosen as `render` chooses it (reading every frame it needs), or the
  // value or ramp given. Safe from any thread; throws like RenderPng.
  std::vector<double> SliderValues(const PreviewSettings& settings);

 private:
  struct Source {
    int64_t frame = -1;
    std::shared_ptr<io::Frame> pixels;
    io::SampleType type = io::SampleType::kU8;  // as the file stores it
    std::string png;  // made when first asked for
    // At the size that fits in `reduced_for`, made when first asked for; null when the frame fits.
    std::optional<Size> reduced_for;
    std::shared_ptr<io::Frame> reduced;
    std::string reduced_png;
  };
  // The frame's pixels, read unless held; recent frames are held, up to kHeldBytes. Called with
  // source_mutex_ held; the reference is valid until the mutex is let go.
  Source& SourceOf(int64_t frame);
  // The frame's pixels at the size that fits in `fit`: the frame's own when it fits.
  std::shared_ptr<io::Frame> FrameOf(Source& source, std::optional<Size> fit);
  // The histogram of frame `frame`'s measure `channel`, measured once. Takes source_mutex_ for
  // each frame alone, so that renders go on while a sequence is measured.
  MeasureHistogram HistogramOfFrame(int64_t frame, qz::effect::Channel channel);
  // The raw 16.16 threshold frame `frame` is rendered with under `settings`.
  qz::minihost::ParamValue ThresholdFor(const PreviewSettings& settings, int64_t frame);
  std::string NameOf(int64_t frame) const;
  qz::minihost::FrameTime TimeOf(int64_t frame) const;

  PreviewFiles files_;
  std::vector<std::string> paths_;  // per frame, from the first
  A_long width_ = 0, height_ = 0;
  PF_PixelFormat format_ = PF_PixelFormat_INVALID;
  io::SampleType sample_type_ = io::SampleType::kU8;
  qz::minihost::Module module_;
  qz::minihost::Host host_;
  qz::support::ThreadPool pool_{0};  // the image layer's conversions and encoding, on every thread
  RenderCoalescer renders_;
  std::optional<io::Frame> outputs_[2];  // full size and reduced, used by the render running
  std::mutex source_mutex_;
  std::list<Source> held_;  // the most recent first
  // Per channel from 1, per frame from the first: each frame's histogram, measured when first
  // asked for.
  std::vector<std::optional<MeasureHistogram>> histograms_[std::size(qz::effect::kChannelNames)];
};

}  // namespace qz::cli
