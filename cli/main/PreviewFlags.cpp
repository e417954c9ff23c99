// qz-threshold preview's flags: the input, its frames, the module and the port.
#include "Command.h"

#include <memory>

#include "../preview/PreviewCommand.h"
#include "ImageFlags.h"

namespace qz::cli {
namespace {

struct PreviewArguments {
  std::string input, frames, plugin;
  int port = 0;
};

void AddPreviewFlags(CLI::App& preview, PreviewArguments& args) {
  AddInputFlag(preview, args.input);
  preview.add_option("--frames", args.frames, "the frame range FIRST-LAST of a sequence");
  preview.add_option("--port", args.port, "the port on 127.0.0.1; 0 for any free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  AddPluginFlag(preview, args.plugin);
}

// The files of the flags given: a pattern needs --frames and --frames a pattern. Throws
// UsageError naming the flag at fault.
PreviewFiles PreviewFilesOf(const CLI::App& preview, const PreviewArguments& args) {
  PreviewFiles files{args.input, std::nullopt, std::nullopt};
  if (!args.frames.empty()) files.frames = ParseFrameRange(args.frames);
  CheckSequenceFlags({files.input}, files.frames, std::nullopt);
  if (files.frames) CheckNumbersFrames("input", files.input);
  if (preview.count("--plugin")) files.plugin = args.plugin;
  return files;
}

}  // namespace

Command AddPreviewCommand(CLI::App& tool, const std::string& plugin) {
  CLI::App* preview = tool.add_subcommand("preview", "tune the effect live in a browser");
  auto args = std::make_shared<PreviewArguments>();
  args->plugin = plugin;
  AddPreviewFlags(*preview, *args);
  return {preview, [preview, args] { return Preview(PreviewFilesOf(*preview, *args), args->port); }};
}

}  // namespace qz::cli
