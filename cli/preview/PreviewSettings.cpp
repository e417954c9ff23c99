// SPDX-License-Identifier: GPL-2.0-or-later
// The page's settings parsed and checked, and the command line that renders the same thing.
#include "PreviewSettings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>

#include "../../effect/Description.h"
#include "../auto/MeasureHistogram.h"
#include "../frames/SliderArgument.h"
#include "../../support/ToolError.h"
#include "../run/ShellQuote.h"

namespace qz::cli {

namespace {

// The whole text must be a number: "12a" stops early at the "a", an empty text, " 5" and "+5" do
// not parse, and a number too large for int64_t sets the error. All of them get the same message
// as a frame outside the range.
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
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code needs no check. to_chars writes no terminating zero; result.ptr marks the end.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

SliderArgument ParseUnit(const char* control, const std::string& text, bool allow_percent,
                         bool allow_ramp) {
  SliderArgument slider = ParseSlider(control, text, allow_percent);
  if (slider.ramp && !allow_ramp)
    throw UsageError(std::string(control) + ": '" + text + "' is a ramp; give one value");
  // Without this ExactText would write "-0" into the command line, a word that starts like an
  // option.
  slider.first += 0.0;  // -0 becomes 0
  slider.last += 0.0;
  return slider;
}

// A slider's value as the command line takes it: "0.5", or "0.2:0.8" for a ramp.
std::string SliderText(const SliderArgument& slider) {
  return ExactText(slider.first) + (slider.ramp ? ":" + ExactText(slider.last) : "");
}

// The channels' words as a sentence lists them: "luminance, rgb, saturation or alpha".
std::string ChannelChoices() {
  std::string words;
  const size_t count = std::size(qz::effect::kChannelNames);
  for (size_t i = 0; i < count; ++i)
    words += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") +
             qz::effect::kChannelNames[i].word;
  return words;
}

// The automatic threshold's own parsers name their flags; the page names its controls.
template <typename Parse>
auto ParseNamed(const char* control, const char* flag, Parse parse) {
  // A message starting "--auto-over" starts "Automatic over" instead; one that does not begin with
  // the flag passes unchanged.
  try {
    return parse();
  } catch (const UsageError& e) {
    std::string message = e.what();
    if (message.starts_with(flag)) message.replace(0, std::string_view(flag).size(), control);
    throw UsageError(message);
  }
}

}  // namespace

// Stops at the first bad value, in the order read here, so one message is reported even when
// several values are wrong.
PreviewSettings ParseSettings(const std::function<std::optional<std::string>(const char*)>& value,
                              const FrameRange& frames, bool sequence) {
  PreviewSettings settings;
  settings.frame = frames.first;
  if (const auto text = value("threshold")) {
    // The automatic form is tried first. When ParseAutoThreshold returns nothing the text is read
    // as a number or ramp, and a ramp is accepted only for a sequence.
    settings.auto_threshold =
        ParseNamed(qz::effect::kThresholdParam.id.name, "--threshold",
                   [&] { return ParseAutoThreshold(*text); });
    if (!settings.auto_threshold)
      settings.threshold = ParseUnit(qz::effect::kThresholdParam.id.name, *text, false, sequence);
  }
  // Set before "over" is read, so a given value replaces it. RenderCommandWords leaves out
  // --auto-over on the strength of this same default; change the two together.
  settings.over.kind = sequence ? AutoOver::kSequence : AutoOver::kFrame;
  if (const auto text = value("over"))
    settings.over = ParseNamed("Automatic over", "--auto-over",
                               [&] { return ParseAutoOver(*text); });
  if (const auto text = value("channel")) {
    const qz::effect::ChannelName* known = qz::effect::FindChannel(*text);
    if (known == nullptr)
      throw UsageError(std::string(qz::effect::kChannelParam.id.name) + ": '" + *text +
                       "' is not a channel; give " + ChannelChoices());
    settings.channel = known->channel;
  }
  if (const auto text = value("invert")) {
    if (*text != "0" && *text != "1")
      throw UsageError("Invert: '" + *text + "' is neither 0 nor 1");
    settings.invert = *text == "1";
  }
  // Ramps are refused here, so `first` is the whole value.
  if (const auto text = value("blend"))
    settings.blend = ParseUnit(qz::effect::kBlendParam.id.name, *text, true, false).first;
  if (const auto text = value("frame")) settings.frame = ParseFrame(*text, frames);
  return settings;
}

// stem() takes off only the last extension: "shots/a.b.png" gives "shots/a.b-threshold.png". The
// directory is kept.
std::string RenderOutput(const PreviewFiles& files) {
  const std::filesystem::path input(files.input);
  return (input.parent_path() /
          (input.stem().string() + "-threshold" + input.extension().string()))
      .string();
}

// The words are plain, without shell quotes, so they can be passed as arguments directly;
// RenderCommandLine adds the quotes for the line that is shown.
std::vector<std::string> RenderCommandWords(const PreviewFiles& files,
                                         const PreviewSettings& settings) {
  // A path as a word that the tool cannot take for an option.
  const auto path = [](const std::string& p) { return p.starts_with('-') ? "./" + p : p; };
  std::vector<std::string> words = {"render", path(files.input), "-o", path(RenderOutput(files))};
  const auto add = [&words](std::initializer_list<std::string> more) {
    words.insert(words.end(), more);
  };
  if (files.frames)
    add({"--frames",
         std::to_string(files.frames->first) + "-" + std::to_string(files.frames->last)});
  if (settings.auto_threshold) {
    add({"--threshold", "auto:" + MethodName(*settings.auto_threshold)});
    // The window is compared as well as the kind, so --auto-over is left out only when the
    // settings equal the default in full. For a sequence, per-frame choice differs from kSequence
    // and is written out.
    const AutoOver fallback{files.frames ? AutoOver::kSequence : AutoOver::kFrame};
    if (settings.over.kind != fallback.kind || settings.over.window != fallback.window)
      add({"--auto-over", OverName(settings.over)});
  } else {
    add({"--threshold", SliderText(settings.threshold)});
  }
  add({"--channel", qz::effect::ChannelWord(settings.channel)});
  if (settings.invert) add({"--invert"});
  // ExactText rather than std::to_string, which would round to six decimals and could make the
  // command render a different blend from the one shown.
  add({"--blend", ExactText(settings.blend)});
  // Left out when the preview found the module by itself, as the constructor of PreviewSession
  // does through EffectModulePath.
  if (files.plugin) add({"--plugin", path(*files.plugin)});
  return words;
}

std::string RenderCommandLine(const PreviewFiles& files, const PreviewSettings& settings) {
  std::string line = "qz-threshold";
  for (const std::string& word : RenderCommandWords(files, settings))
    line += " " + ShellQuote(word);
  return line;
}

}  // namespace qz::cli
