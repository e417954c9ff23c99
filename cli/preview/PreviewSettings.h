// The effect's four controls and the frame, as the page sends them, and the `qz-threshold render`
// command line that renders the same thing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../../params/ChannelMode.h"
#include "../FramePattern.h"

struct PreviewSettings {
  double threshold = 0.5;  // 0 to 1
  ChannelMode channel = CHANNEL_LUMINANCE;
  bool invert = false;
  double blend = 0;  // 0 to 1
  int64_t frame = 0;
};

// Reads the settings from named values ("threshold", "channel", "invert", "blend", "frame"), as
// `value` gives them (nothing for a name not given, which keeps its default; the frame's default
// is the range's first). Throws UsageError naming the control for a value that is malformed or
// out of range: a threshold or blend outside 0 to 1 (blend also as 0% to 100%), a channel that is
// not one of luminance, rgb, saturation and alpha, invert not 0 or 1, a frame outside `frames`.
PreviewSettings ParseSettings(const std::function<std::optional<std::string>(const char*)>& value,
                              const FrameRange& frames);

// The files and module that the preview renders, as the user named them.
struct PreviewFiles {
  std::string input;                  // a file, or a pattern with frames
  std::optional<FrameRange> frames;   // for a sequence
  std::optional<std::string> plugin;  // given only when the user chose a module
};

// The shell command that renders what the preview shows with `settings`, into a file beside the
// input named after it ("in.png" gives "in-threshold.png"), every sequence frame for a sequence;
// each word quoted for a POSIX shell. Values are written so that they reach the host exactly as
// in the preview.
std::string RenderCommandLine(const PreviewFiles& files, const PreviewSettings& settings);
