/*
 * Defines the flags that several image commands share and the checks between file patterns and
 * --frames. The Add functions bind options to the caller's variables, which parsing fills; the
 * Check functions run afterwards, on the converted values.
 */
#include "ImageFlags.h"

#include "../../support/ToolError.h"

namespace qz::cli {

void AddInputFlag(CLI::App& command, std::string& input) {
  command.add_option("IN", input, "the input image, or a pattern such as in.####.exr")->required();
}

// AddChoice assigns only when the flag is given and merely shows the first name as the default, so
// the caller's channel must already start as luminance.
void AddChannelFlag(CLI::App& command, qz::params::ChannelMode& channel) {
  AddChoice(command, "--channel", channel,
            {{"luminance", qz::params::CHANNEL_LUMINANCE},
             {"rgb", qz::params::CHANNEL_RGB},
             {"saturation", qz::params::CHANNEL_SATURATION},
             {"alpha", qz::params::CHANNEL_ALPHA}},
            "the measure compared with the threshold");
}

void AddDepthFlag(CLI::App& command, io::Depth& depth, const std::string& depth_help) {
  AddChoice(command, "--depth", depth,
            {{"auto", io::Depth::kAuto},
             {"8", io::Depth::k8},
             {"16", io::Depth::k16},
             {"32", io::Depth::k32}},
            depth_help);
}

void AddReadLimits(CLI::App& command, uint64_t& max_pixels, int& subimage) {
  command.add_option("--max-pixels", max_pixels, "refuse input frames with more pixels")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command.add_option("--subimage", subimage,
                     "the page (TIFF) or part (EXR) of an input holding several, from 0")
      ->check(CLI::NonNegativeNumber);
}

// Without frames, the paths in.####.exr and out.png fail on the first one, and a chunk fails
// before either path is blamed.
void CheckSequenceFlags(const std::vector<std::string>& paths,
                        const std::optional<FrameRange>& frames,
                        const std::optional<FrameChunk>& chunk) {
  std::vector<std::optional<FramePattern>> patterns;
  // Searched even when --frames is given, because Find also refuses a path with two placeholders.
  for (const std::string& path : paths) patterns.push_back(FramePattern::Find(path));
  if (frames) return;
  if (chunk) throw UsageError("--chunk: needs the --frames FIRST-LAST that it splits");
  for (size_t i = 0; i < paths.size(); ++i)
    if (patterns[i])
      throw UsageError(paths[i] + ": holds a frame pattern; give --frames FIRST-LAST");
}

// For the converse case: call it only when --frames was given, as CheckSequenceFlags does not
// require a pattern then.
void CheckNumbersFrames(const std::string& role, const std::string& path) {
  if (!FramePattern::Find(path))
    throw UsageError("--frames: the " + role + " " + path +
                     " holds no frame pattern (#### or %04d) to number the frames");
}

}  // namespace qz::cli
