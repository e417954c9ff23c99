// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic threshold of a render: the method and span the user chose, and each frame's
// slider value found from the histogram of the measure, per frame, per window or per sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MeasureHistogram.h"

namespace qz::cli {

enum class AutoMethod { kOtsu, kTriangle, kPercentile };

struct AutoThreshold {
  AutoMethod method = AutoMethod::kOtsu;
  double percent = 50;  // kPercentile: 0 to 100
};

// What one threshold is found from: each frame's own histogram, the median of each frame's own
// values over `window` frames centred on it, or the histogram of the whole sequence.
struct AutoOver {
  enum Kind { kFrame, kWindow, kSequence } kind = kFrame;
  int window = 1;  // kWindow: 1 or more
};

// "auto" (Otsu), "auto:otsu", "auto:triangle", "auto:percentile:P"; nullopt for text that does
// not start with "auto". Throws UsageError naming --threshold for any other "auto..." text.
std::optional<AutoThreshold> ParseAutoThreshold(std::string_view text);
// "frame", "sequence", "window:N". Throws UsageError naming --auto-over.
AutoOver ParseAutoOver(std::string_view text);

// "otsu", "triangle", "percentile:P"; "frame", "sequence", "window:N".
std::string MethodName(const AutoThreshold& method);
std::string OverName(const AutoOver& over);

// A threshold found: the histogram's level and the measure where it starts, the slider's raw
// 16.16 value that reaches it, and the threshold the kernel then compares with (on the
// histogram's scale).
struct ThresholdChoice {
  size_t level = 0;
  double level_value = 0;
  int32_t slider = 0;
  double kernel_threshold = 0;
};

ThresholdChoice Choose(const MeasureHistogram& histogram, const AutoThreshold& method);

// Each frame's value replaced by the median (the lower one of an even count) of the values of
// the `window` frames centred on it (from (window - 1) / 2 before to window / 2 after, cut at the
// ends), ordered by slider value.
std::vector<ThresholdChoice> MedianOverWindow(const std::vector<ThresholdChoice>& frames,
                                              int window);

// One render's automatic threshold, frame by frame. Thread-safe: frames may be measured and
// chosen for at once, in any order; the result never depends on that order. Frames are counted
// from 0 in the order of the run.
class AutoThresholdRun {
 public:
  struct FrameFile {
    std::optional<int64_t> frame;  // its number, for a sequence
    std::string input;
  };

  // Histograms are made on `pool`'s threads when one is given.
  AutoThresholdRun(const AutoThreshold& method, const AutoOver& over,
                   qz::effect::Channel channel, int64_t frames, qz::support::ThreadPool* pool);

  // True when frames must be measured before any is rendered (window and sequence).
  bool NeedsFirstPass() const { return over_.kind != AutoOver::kFrame; }
  // First pass: takes in frame i's pixels. Throws ToolError starting with `name` (the frame and
  // its file) when its depth differs from the others' under --auto-over sequence.
  void Measure(int64_t i, const qz::minihost::World& world, const std::string& name);
  // After the first pass: chooses every frame's value.
  void ChooseAll();
  // Instead of the first pass under --auto-over sequence: the sequence's histogram, merged from
  // parts measured elsewhere (render --histograms); chooses every frame's value from it.
  void ChooseFromSequence(const MeasureHistogram& sequence);
  // The slider value frame i is rendered with: with a first pass, the one chosen; otherwise
  // chosen now from `world`, the frame's pixels. Throws ToolError starting with `name` when the
  // frame's depth is not the one its value was chosen at.
  int32_t SliderFor(int64_t i, const qz::minihost::World& world, const std::string& name);
  // Frame i was rendered and written: the summary and the report include it.
  void Written(int64_t i);

  // "threshold otsu per frame: level 97 of 256, slider 0.378906 (37.8906%)" ("level at measure
  // 0.25" for float), with "A..B" ranges over the frames written when they differ; empty when
  // none was.
  std::string Summary() const;
  // The report: {"method", "over", "channel", "frames": [{"frame" (sequences), "file", "depth",
  // "level", "level_value", "slider", "slider_16_16", "percent", "kernel_threshold",
  // "non_finite" (float, unless the frame was measured elsewhere), "own": {"level", "slider",
  // "slider_16_16", "percent"} (window)}]}, each frame written, named by file_of(i).
  std::string ReportJson(const std::function<FrameFile(int64_t)>& file_of) const;

 private:
  // What was chosen for one frame, and what its own histogram held.
  struct FrameResult {
    ThresholdChoice used;
    std::optional<ThresholdChoice> own;  // window: the frame's own choice before the median
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    uint64_t non_finite = 0;  // float: its NaN and infinite measures
    bool counted = false;     // whether this run measured the frame, so that non_finite is known
    bool written = false;
  };

  const AutoThreshold method_;
  const AutoOver over_;
  const qz::effect::Channel channel_;
  qz::support::ThreadPool* const pool_;
  mutable std::mutex mutex_;
  std::vector<FrameResult> results_;
  MeasureHistogram sequence_;  // kSequence: every frame merged
};

}  // namespace qz::cli
