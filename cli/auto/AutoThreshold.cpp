// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic threshold: each frame's slider value from histograms of the measure.
#include "AutoThreshold.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "ThresholdLevel.h"
#include "../../support/ToolError.h"

namespace qz::cli {

namespace {

// Turns the user's texts for an automatic threshold and its span into settings, and finds each
// frame's slider value from a histogram of its measure. Per frame, SliderFor measures and chooses
// at once. Over a window or the sequence, Measure takes in the frames, ChooseAll then fixes their
// values and SliderFor looks them up; ChooseFromSequence replaces that first pass with a ready
// histogram. Results and the merged histogram are shared under one mutex, while each frame's
// histogram is made outside it. Summary and ReportJson cover just the frames marked by Written.
constexpr const char* kMethods = "give auto, auto:otsu, auto:triangle or auto:percentile:P";

// The shortest text of a number that reads back as the same double.
std::string Number(double value) {
  // to_chars writes no terminating zero, so the string is built from the start and the end it
  // returns. The longest shortest form of a double has 24 characters, so 32 are enough.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// Slider values to 6 decimals (enough for effect::ToFixed to give the same 16.16 value back)
// and as a percentage.
std::string SliderText(int32_t slider) {
  // Neighbouring slider values lie about 0.000015 apart, so six decimals keep them distinct: 24704
  // prints as 0.376953, and 0.376953 * 65536 is 24703.99, which rounds back to 24704.
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", slider / 65536.0);
  return text;
}
// Four decimals of a percentage are as fine as six of the fraction: 24704 prints as 37.6953%.
std::string PercentText(int32_t slider) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f%%", slider / 65536.0 * 100);
  return text;
}

// The fields that a frame's final choice and its own choice before the median share in the report.
// The raw 16.16 integer is given beside the fraction as the exact value.
nlohmann::json ChoiceJson(const ThresholdChoice& choice) {
  return {{"level", choice.level},
          {"slider", choice.slider / 65536.0},
          {"slider_16_16", choice.slider},
          {"percent", choice.slider / 65536.0 * 100}};
}

}  // namespace

// The first four characters alone decide between nullopt and an error, so "automatic" throws. Text
// shorter than that is cut by substr without an exception and gives nullopt.
std::optional<AutoThreshold> ParseAutoThreshold(std::string_view text) {
  if (text.substr(0, 4) != "auto") return std::nullopt;
  const std::string quoted = "'" + std::string(text) + "'";
  if (text == "auto" || text == "auto:otsu") return AutoThreshold{AutoMethod::kOtsu};
  if (text == "auto:triangle") return AutoThreshold{AutoMethod::kTriangle};
  constexpr std::string_view kPercentile = "auto:percentile:";
  if (text.substr(0, kPercentile.size()) != kPercentile)
    throw UsageError("--threshold: " + quoted + " is no automatic method; " + kMethods);
  const std::string_view number = text.substr(kPercentile.size());
  double percent = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
  // from_chars stops at the first character it cannot use, so the check of `end` refuses "50%". It
  // also accepts "nan", which fails both comparisons; the negated range refuses it, where testing
  // for below 0 or above 100 would let it pass.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
      !(percent >= 0 && percent <= 100))
    throw UsageError("--threshold: " + quoted + ": the percentile P must be from 0 to 100");
  return AutoThreshold{AutoMethod::kPercentile, percent};
}

AutoOver ParseAutoOver(std::string_view text) {
  if (text == "frame") return {AutoOver::kFrame};
  if (text == "sequence") return {AutoOver::kSequence};
  constexpr std::string_view kWindow = "window:";
  const std::string quoted = "'" + std::string(text) + "'";
  if (text.substr(0, kWindow.size()) != kWindow)
    throw UsageError("--auto-over: " + quoted + " is not frame, sequence or window:N");
  const std::string_view number = text.substr(kWindow.size());
  int window = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), window);
  // "2.5" stops at the point and is refused by the check of `end`, a number too large for int sets
  // `error`, and 0 or less is refused here because MedianOverWindow needs at least the frame
  // itself in its window.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || window < 1)
    throw UsageError("--auto-over: " + quoted +
                     ": the window N must be a whole number of 1 or more");
  return {AutoOver::kWindow, window};
}

std::string MethodName(const AutoThreshold& method) {
  switch (method.method) {
    case AutoMethod::kOtsu: return "otsu";
    case AutoMethod::kTriangle: return "triangle";
    case AutoMethod::kPercentile: return "percentile:" + Number(method.percent);
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "[unknown]";
}

std::string OverName(const AutoOver& over) {
  switch (over.kind) {
    case AutoOver::kFrame: return "frame";
    case AutoOver::kSequence: return "sequence";
    case AutoOver::kWindow: return "window:" + std::to_string(over.window);
  }
  return "[unknown]";
}

ThresholdChoice Choose(const MeasureHistogram& histogram, const AutoThreshold& method) {
  ThresholdChoice choice;
  switch (method.method) {
    case AutoMethod::kOtsu: choice.level = OtsuLevel(histogram); break;
    case AutoMethod::kTriangle: choice.level = TriangleLevel(histogram); break;
    case AutoMethod::kPercentile: choice.level = PercentileLevel(histogram, method.percent); break;
  }
  choice.level_value = histogram.LevelValue(choice.level);
  // The slider has its own steps, so it gets the smallest value whose kernel threshold reaches the
  // level's measure. For a measure of 97 at 8 bits that is 24704: floor(24704 / 256 + 0.5) is 97,
  // while 24703 still gives 96. The kernel threshold is then computed back from the slider, and so
  // shows what is really compared.
  choice.slider = SliderValueOfLevel(histogram, choice.level);
  choice.kernel_threshold = KernelThresholdOf(histogram, choice.slider);
  return choice;
}

std::vector<ThresholdChoice> MedianOverWindow(const std::vector<ThresholdChoice>& frames,
                                              int window) {
  std::vector<ThresholdChoice> smoothed;
  const auto count = static_cast<std::ptrdiff_t>(frames.size());
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    // A copy, because nth_element reorders it and later windows need the frames as they were. The
    // second bound is one past the last frame taken: with a window of 4, frame 5 takes frames 4 to
    // 7, and frame 0 takes only 0 to 2.
    std::vector<ThresholdChoice> around(
        frames.begin() + std::max<std::ptrdiff_t>(0, i - (window - 1) / 2),
        frames.begin() + std::min<std::ptrdiff_t>(count, i + window / 2 + 1));
    // The window always holds frame i, so the size is at least 1 and the subtraction cannot wrap.
    // Four values give index 1, the lower of the middle two.
    const auto median = around.begin() + static_cast<std::ptrdiff_t>(around.size() - 1) / 2;
    std::nth_element(around.begin(), median, around.end(),
                     [](const auto& a, const auto& b) { return a.slider < b.slider; });
    // A whole choice of one frame is kept, never an average, so its level, slider and kernel
    // threshold still belong together.
    smoothed.push_back(*median);
  }
  return smoothed;
}

AutoThresholdRun::AutoThresholdRun(const AutoThreshold& method, const AutoOver& over,
                                   qz::effect::Channel channel, int64_t frames,
                                   qz::support::ThreadPool* pool)
    : method_(method), over_(over), channel_(channel), pool_(pool),
      results_(static_cast<size_t>(frames)) {}

void AutoThresholdRun::Measure(int64_t i, const qz::minihost::World& world,
                               const std::string& name) {
  // Made before the lock is taken, so that frames measured at once wait for each other only while
  // results are stored and merged.
  const MeasureHistogram histogram = HistogramOf(world, channel_, pool_);
  const std::lock_guard lock(mutex_);
  FrameResult& result = results_[static_cast<size_t>(i)];
  result.format = histogram.format;
  result.non_finite = histogram.non_finite;
  result.counted = true;
  // Chosen while the histogram is at hand: for a window just the choice is kept, so memory does
  // not grow by a histogram per frame.
  if (over_.kind == AutoOver::kWindow) result.own = Choose(histogram, method_);
  if (over_.kind != AutoOver::kSequence) return;
  try {
    Merge(sequence_, histogram);
  } catch (const std::invalid_argument&) {
    throw ToolError(name + ": its depth (" + DepthName(histogram.format) +
                    ") differs from other frames' (" + DepthName(sequence_.format) +
                    "); --auto-over sequence needs one depth");
  }
}

void AutoThresholdRun::ChooseAll() {
  const std::lock_guard lock(mutex_);
  if (over_.kind == AutoOver::kSequence) {
    const ThresholdChoice choice = Choose(sequence_, method_);
    for (FrameResult& result : results_) result.used = choice;
  } else if (over_.kind == AutoOver::kWindow) {
    std::vector<ThresholdChoice> own;
    // Every frame must have been through Measure by now, since an `own` that was never set would
    // be dereferenced here.
    for (const FrameResult& result : results_) own.push_back(*result.own);
    const std::vector<ThresholdChoice> smoothed = MedianOverWindow(own, over_.window);
    for (size_t i = 0; i < results_.size(); ++i) results_[i].used = smoothed[i];
  }
}

void AutoThresholdRun::ChooseFromSequence(const MeasureHistogram& sequence) {
  {
    // This scope releases the lock before ChooseAll takes the same mutex, which is not recursive;
    // holding it across the call would deadlock.
    const std::lock_guard lock(mutex_);
    sequence_ = sequence;
    // SliderFor compares each frame's depth with this one. `counted` stays false, so the report
    // leaves out the non-finite count that this run does not know.
    for (FrameResult& result : results_) result.format = sequence.format;
  }
  ChooseAll();
}

int32_t AutoThresholdRun::SliderFor(int64_t i, const qz::minihost::World& world,
                                    const std::string& name) {
  // Taking the reference before the lock is sound because results_ gets its size in the
  // constructor and is never resized. Its fields are touched only under the lock.
  FrameResult& result = results_[static_cast<size_t>(i)];
  if (over_.kind == AutoOver::kFrame) {
    const MeasureHistogram histogram = HistogramOf(world, channel_, pool_);
    const ThresholdChoice choice = Choose(histogram, method_);
    const std::lock_guard lock(mutex_);
    result.format = histogram.format;
    result.non_finite = histogram.non_finite;
    result.counted = true;
    result.used = choice;
    return choice.slider;
  }
  const std::lock_guard lock(mutex_);
  // A file changed since the first pass, or parts measured at another --depth, would be
  // thresholded on another scale than the one its value was chosen on.
  if (world.format() != result.format)
    throw ToolError(name + ": its depth (" + DepthName(world.format()) +
                    ") is not the depth its threshold was chosen at (" +
                    DepthName(result.format) + ")");
  return result.used.slider;
}

// Call it after SliderFor has returned for the frame: the summary and the report then read the
// choice stored there.
void AutoThresholdRun::Written(int64_t i) {
  const std::lock_guard lock(mutex_);
  results_[static_cast<size_t>(i)].written = true;
}

std::string AutoThresholdRun::Summary() const {
  const std::lock_guard lock(mutex_);
  std::vector<ThresholdChoice> used;
  std::set<PF_PixelFormat> formats;
  for (const FrameResult& result : results_)
    if (result.written) {
      used.push_back(result.used);
      formats.insert(result.format);
    }
  if (used.empty()) return "";
  // "A", or "A..B" from the smallest to the largest of `key` over the frames, shown by `text`.
  const auto span = [&](auto key, auto text) {
    // Each call finds its own extremes, so the ends of the level range and of the slider range may
    // come from different frames.
    const auto [low, high] = std::minmax_element(
        used.begin(), used.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    const std::string first = text(key(*low)), last = text(key(*high));
    // The texts are compared, not the values, so values that differ only beyond the digits shown
    // print as one. Sliders of 24704 and 32768 print as 0.376953..0.500000.
    return first == last ? first : first + ".." + last;
  };
  // Levels at different depths count on different scales and form no meaningful range, so with
  // mixed depths the text goes straight to the slider.
  std::string found;  // the level, when every frame has the same depth
  if (formats.size() == 1 && formats.count(PF_PixelFormat_ARGB128))
    found = "level at measure " +
            span([](const ThresholdChoice& c) { return c.level_value; }, Number) + ", ";
  else if (formats.size() == 1)
    found = "level " +
            span([](const ThresholdChoice& c) { return c.level; },
                 [](size_t level) { return std::to_string(level); }) +
            (formats.count(PF_PixelFormat_ARGB32) ? " of 256, " : " of 32769, ");
  const auto slider = [](const ThresholdChoice& c) { return c.slider; };
  return "threshold " + MethodName(method_) + " " +
         (over_.kind == AutoOver::kFrame ? "per frame" : "over " + OverName(over_)) + ": " +
         found + "slider " + span(slider, SliderText) + " (" + span(slider, PercentText) + ")";
}

std::string AutoThresholdRun::ReportJson(
    const std::function<FrameFile(int64_t)>& file_of) const {
  const std::lock_guard lock(mutex_);
  nlohmann::json frames = nlohmann::json::array();
  for (size_t i = 0; i < results_.size(); ++i) {
    const FrameResult& result = results_[i];
    if (!result.written) continue;
    // Called with the mutex held, so file_of must not call back into a method of this object that
    // locks.
    const FrameFile file = file_of(static_cast<int64_t>(i));
    nlohmann::json entry;
    if (file.frame) entry["frame"] = *file.frame;
    entry["file"] = file.input;
    entry["depth"] = DepthName(result.format);
    entry.update(ChoiceJson(result.used));
    entry["level_value"] = result.used.level_value;
    entry["kernel_threshold"] = result.used.kernel_threshold;
    // A count that was never taken is left out, so that it cannot be read as zero.
    if (result.format == PF_PixelFormat_ARGB128 && result.counted)
      entry["non_finite"] = result.non_finite;
    if (result.own) entry["own"] = ChoiceJson(*result.own);
    // Entries follow the order of the run, whatever order the frames were written in.
    frames.push_back(std::move(entry));
  }
  const nlohmann::json report = {{"method", MethodName(method_)},
                                 {"over", OverName(over_)},
                                 {"channel", qz::effect::ChannelWord(channel_)},
                                 {"frames", std::move(frames)}};
  return report.dump(2) + "\n";
}

}  // namespace qz::cli
