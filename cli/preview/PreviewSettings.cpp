#include "PreviewSettings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>

#include "../MeasureHistogram.h"
#include "../SliderArgument.h"
#include "../ToolError.h"
#include "../ShellQuote.h"

namespace {

double ParseUnit(const char* control, const std::string& text, bool allow_percent) {
  const SliderArgument slider = ParseSlider(control, text, allow_percent);
  if (slider.ramp)
    throw UsageError(std::string(control) + ": '" + text + "' is a ramp; give one value");
  return slider.first + 0.0;  // -0 becomes 0
}

int64_t ParseFrame(const std::string& text, const FrameRange& frames) {
  int64_t frame = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      frame < frames.first || frame > frames.last)
    throw UsageError("Frame: '" + text + "' is not a frame of the sequence; give " +
                     std::to_string(frames.first) + " to " + std::to_string(frames.last));
  return frame;
}

// The shortest text that reads back as exactly `x`.
std::string ExactText(double x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

// A path as a command word that the tool cannot take for an option.
std::string PathWord(const std::string& path) {
  return ShellQuote(path.starts_with('-') ? "./" + path : path);
}

}  // namespace

PreviewSettings ParseSettings(const std::function<std::optional<std::string>(const char*)>& value,
                              const FrameRange& frames) {
  PreviewSettings settings;
  settings.frame = frames.first;
  if (const auto text = value("threshold"))
    settings.threshold = ParseUnit("Threshold", *text, false);
  if (const auto text = value("channel")) {
    constexpr ChannelMode kModes[] = {CHANNEL_LUMINANCE, CHANNEL_RGB, CHANNEL_SATURATION,
                                      CHANNEL_ALPHA};
    const auto known = std::find_if(std::begin(kModes), std::end(kModes),
                                    [&](ChannelMode mode) { return *text == ChannelName(mode); });
    if (known == std::end(kModes))
      throw UsageError("Channel: '" + *text + "' is not a channel; give luminance, rgb, "
                       "saturation or alpha");
    settings.channel = *known;
  }
  if (const auto text = value("invert")) {
    if (*text != "0" && *text != "1")
      throw UsageError("Invert: '" + *text + "' is neither 0 nor 1");
    settings.invert = *text == "1";
  }
  if (const auto text = value("blend"))
    settings.blend = ParseUnit("Blend w. Original", *text, true);
  if (const auto text = value("frame")) settings.frame = ParseFrame(*text, frames);
  return settings;
}

std::string RenderCommandLine(const PreviewFiles& files, const PreviewSettings& settings) {
  const std::filesystem::path input(files.input);
  const std::string output =
      (input.parent_path() / (input.stem().string() + "-threshold" + input.extension().string()))
          .string();
  std::string line = "qz-threshold render " + PathWord(files.input) + " -o " + PathWord(output);
  if (files.frames)
    line += " --frames " + std::to_string(files.frames->first) + "-" +
            std::to_string(files.frames->last);
  line += " --threshold " + ExactText(settings.threshold);
  line += std::string(" --channel ") + ChannelName(settings.channel);
  if (settings.invert) line += " --invert";
  line += " --blend " + ExactText(settings.blend);
  if (files.plugin) line += " --plugin " + PathWord(*files.plugin);
  return line;
}
