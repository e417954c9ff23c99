// qz-threshold histogram's flags: render's input, frames and reading, and the part's file.
#include "Command.h"

#include <memory>

#include "../commands/HistogramCommand.h"
#include "ImageFlags.h"

namespace qz::cli {
namespace {

// Frames and chunk stay as text until HistogramRequestOf parses them; the other flags are written
// straight into the request.
struct HistogramArguments {
  HistogramRequest request;
  std::string frames, chunk;
};

// The options keep references into args, so args must stay at the same address until parsing is
// over.
void AddHistogramFlags(CLI::App& histogram, HistogramArguments& args) {
  HistogramRequest& r = args.request;
  AddInputFlag(histogram, r.input);
  histogram.add_option("-o,--output", r.output, "the part's JSON file, for render --histograms")
      ->required();
  histogram.add_option("--frames", args.frames, "the frame range FIRST-LAST of the sequence");
  histogram.add_option("--chunk", args.chunk,
                       "measure only the K-th of N equal parts of --frames, K/N with K from 1");
  AddChannelFlag(histogram, r.channel);
  AddDepthFlag(histogram, r.read.depth, "the depth measured at; auto follows the file");
  AddReadLimits(histogram, r.read.max_pixels, r.read.subimage);
}

// The histogram request of the flags given. Throws UsageError naming the flag at fault.
HistogramRequest HistogramRequestOf(HistogramArguments& args) {
  HistogramRequest& r = args.request;
  // Empty text means that the flag was not given, and leaves the optional unset for
  // CheckSequenceFlags to judge.
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  CheckSequenceFlags({r.input}, r.frames, r.chunk);
  return r;
}

}  // namespace

Command AddHistogramCommand(CLI::App& tool) {
  CLI::App* histogram = tool.add_subcommand(
      "histogram", "write the histogram of a chunk of frames, for render --histograms");
  // The returned action shares ownership of the arguments, so they outlive this function and hold
  // the parsed values when it runs. Conversion waits until then, so its UsageError comes from
  // running the command and not from parsing.
  auto args = std::make_shared<HistogramArguments>();
  AddHistogramFlags(*histogram, *args);
  return {histogram, [args] { return WriteHistogram(HistogramRequestOf(*args)); }};
}

}  // namespace qz::cli
