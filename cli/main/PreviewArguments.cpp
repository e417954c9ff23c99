// SPDX-License-Identifier: GPL-2.0-or-later
// preview's flags converted to the files it previews, with the rules between them.
#include "PreviewArguments.h"

#include "SequenceFlags.h"

namespace qz::cli {

PreviewFiles PreviewFilesOf(const PreviewArguments& args) {
  PreviewFiles files{args.input, std::nullopt, std::nullopt};
  if (!args.frames.empty()) files.frames = ParseFrameRange(args.frames);
  CheckSequenceFlags({files.input}, files.frames, std::nullopt);
  if (files.frames) CheckNumbersFrames("input", files.input);
  if (args.plugin_given) files.plugin = args.plugin;
  return files;
}

}  // namespace qz::cli
