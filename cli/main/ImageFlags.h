// The flags that the commands over image files share (render, histogram, farm, preview): the
// input, the measure, the depth, how input frames are read, and the rule between frame patterns
// and --frames.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../params/ChannelMode.h"
#include "../frames/FrameChunk.h"
#include "../frames/FramePattern.h"
#include "../io/Image.h"

namespace qz::cli {

// An option taking one of the names in `choices` (listed in order), the first being the default.
template <typename T>
void AddChoice(CLI::App& command, const std::string& flag, T& value,
               const std::vector<std::pair<std::string, T>>& choices, const std::string& help) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  std::string shown;
  for (const std::string& name : names) shown += (shown.empty() ? "" : "|") + name;
  command
      .add_option_function<std::string>(
          flag,
          [&value, choices](const std::string& name) {
            for (const auto& choice : choices)
              if (choice.first == name) value = choice.second;
          },
          help)
      ->check(CLI::IsMember(names))
      ->option_text(shown + " (default " + names.front() + ")");
}

// IN, the input image or pattern.
void AddInputFlag(CLI::App& command, std::string& input);
// --channel, --depth (what `depth_help` says it is), --max-pixels and --subimage.
void AddChannelFlag(CLI::App& command, qz::params::ChannelMode& channel);
void AddDepthFlag(CLI::App& command, io::Depth& depth, const std::string& depth_help);
void AddReadLimits(CLI::App& command, uint64_t& max_pixels, int& subimage);

// The frame patterns of `paths` (two placeholders in one are refused) name the frames of
// --frames, which a chunk splits: without --frames there is neither. Throws UsageError.
void CheckSequenceFlags(const std::vector<std::string>& paths,
                        const std::optional<FrameRange>& frames,
                        const std::optional<FrameChunk>& chunk);
// With --frames, `path` (the command's `role`: "input", "output") numbers the frames: throws
// UsageError when it holds no frame pattern.
void CheckNumbersFrames(const std::string& role, const std::string& path);

}  // namespace qz::cli
