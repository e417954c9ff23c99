// SPDX-License-Identifier: GPL-2.0-or-later
// Histogram parts written by one chunk's task and merged into the histogram of the whole sequence.
#include "HistogramPart.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "../frames/FrameChunk.h"
#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"
#include "../../image/ImageFiles.h"

namespace qz::cli {

namespace {

using nlohmann::json;

// Writes the histogram measured by one chunk as a JSON document, and reads such documents back to
// rebuild the histogram of a whole sequence. HistogramPartPaths turns the files and folders given
// into a list of files. MergeHistogramParts reads each through ReadPart, which checks a document
// by itself, then holds it against the sequence and channel asked for and adds it up. The sum is
// returned only once the parts' frames are found to cover the sequence without gap or overlap, so
// parts may come in any order.
json RangeJson(const FrameRange& range) { return {{"first", range.first}, {"last", range.last}}; }

FrameRange RangeFromJson(const json& value, const char* name) {
  using Frame = decltype(FrameRange::first);
  // The order matters: operator[] on a const json needs the key to exist, so `contains` has to
  // come first. Fractions such as 1.5 are refused too.
  if (!value.is_object() || !value.contains("first") || !value.contains("last") ||
      !value["first"].is_number_integer() || !value["last"].is_number_integer())
    throw std::invalid_argument(std::string("\"") + name + "\" is not {\"first\", \"last\"}");
  const FrameRange range{value["first"].get<Frame>(), value["last"].get<Frame>()};
  // MergeHistogramParts relies on both rules: it subtracts 1 from `first`, and takes `last` as the
  // end of what a part covers.
  if (range.first < 0 || range.first > range.last)
    throw std::invalid_argument(std::string("\"") + name + "\" is not a frame range");
  return range;
}

// The measures `frames` frames of at most `max_pixels` pixels hold: UINT64_MAX where the product
// would not fit, which no sum of counts can pass.
uint64_t MostMeasures(uint64_t frames, uint64_t max_pixels, qz::effect::Channel channel) {
  // Each multiplication returns true on overflow, and the second runs only if the first fitted.
  // Ten frames of at most 1000 pixels allow 10000 measures, or 30000 for kRgb, where a pixel
  // counts three times.
  uint64_t most = 0;
  if (__builtin_mul_overflow(frames, max_pixels, &most) ||
      __builtin_mul_overflow(most, channel == qz::effect::Channel::kRgb ? 3 : 1, &most))
    return UINT64_MAX;
  return most;
}

HistogramPart ReadPart(const std::string& path, uint64_t max_pixels) {
  io::InputFile in(path);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (in.size() > kMaxHistogramPartBytes)
    in.Fail("is " + std::to_string(in.size()) + " bytes; a histogram part is at most " +
            std::to_string(kMaxHistogramPartBytes));
  // One byte more than it had is read, so that a file grown since it was opened is caught too.
  std::string text(in.size() + 1, '\0');
  // Cuts the string to the bytes really read, so that the zeros it was filled with never reach the
  // parser.
  text.resize(in.Read(text.data(), text.size()));
  if (text.size() > kMaxHistogramPartBytes)
    in.Fail("has grown past " + std::to_string(kMaxHistogramPartBytes) + " bytes while read");
  // Whatever the parser, the range checks or HistogramFromJson throw in here becomes one ToolError
  // that starts with the path.
  try {
    const json part = json::parse(text);
    if (!part.is_object() || !part.contains("sequence") || !part.contains("frames") ||
        !part.contains("histogram"))
      throw std::invalid_argument("not a histogram part of qz-threshold histogram");
    HistogramPart read{RangeFromJson(part["sequence"], "sequence"), std::nullopt, {}};
    // The part of a chunk without frames: its histogram is not looked at, but its sequence is
    // returned for the caller to check.
    if (part["frames"].is_null()) return read;
    read.frames = RangeFromJson(part["frames"], "frames");
    read.histogram = HistogramFromJson(part["histogram"]);
    if (read.frames->first < read.sequence.first || read.frames->last > read.sequence.last)
      throw std::invalid_argument("its frames " + FramesText(*read.frames) + " are not within " +
                                  FramesText(read.sequence));
    const auto frames = static_cast<uint64_t>(read.frames->count());
    // The frame count inside the histogram and the range beside it are separate fields, and
    // merging uses both: the range to prove coverage, the histogram for the sum. They have to
    // agree.
    if (read.histogram.frames != frames)
      throw std::invalid_argument("its histogram counts " + std::to_string(read.histogram.frames) +
                                  " frames, but its frames " + FramesText(*read.frames) + " are " +
                                  std::to_string(frames));
    const uint64_t most = MostMeasures(frames, max_pixels, read.histogram.channel);
    if (read.histogram.Measures() > most)
      throw std::invalid_argument(
          "it counts " + std::to_string(read.histogram.Measures()) + " measures, more than " +
          std::to_string(frames) + " frames of at most --max-pixels " +
          std::to_string(max_pixels) + " pixels hold (" + std::to_string(most) + ")");
    return read;
  } catch (const std::exception& e) {
    throw ToolError(QuotedName(path) + ": " + e.what());
  }
}

}  // namespace

void WriteHistogramPart(const std::string& path, const HistogramPart& part) {
  const json document = {{"sequence", RangeJson(part.sequence)},
                         {"frames", part.frames ? RangeJson(*part.frames) : json(nullptr)},
                         {"histogram", part.frames ? ToJson(part.histogram) : json(nullptr)}};
  // The text is complete before the output is opened, so a failure while building it touches no
  // file.
  const std::string text = document.dump() + "\n";
  io::OutputFile out(path);
  out.Write(text.data(), text.size());
  out.Commit();
}

std::vector<std::string> HistogramPartPaths(const std::vector<std::string>& given) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (const std::string& path : given) {
    std::error_code error;
    // With an error code, a path that does not exist gives false instead of throwing, and is
    // passed on as a file.
    if (!fs::is_directory(path, error)) {
      paths.push_back(path);
      continue;
    }
    std::vector<std::string> parts;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".json") parts.push_back(it->path().string());
    // A failed step also ends the loop. Without this check, a folder read halfway would pass for
    // one with fewer parts.
    if (error) throw ToolError(QuotedName(path) + ": cannot read the folder: " + error.message());
    // Folders list their entries in no fixed order; sorting makes the order of reading, and so
    // which error comes first, repeatable. Text order puts "10.json" before "2.json", which does
    // no harm as the parts are later sorted by frame.
    std::sort(parts.begin(), parts.end());
    paths.insert(paths.end(), parts.begin(), parts.end());
  }
  return paths;
}

MeasureHistogram MergeHistogramParts(const std::vector<std::string>& paths,
                                     const FrameRange& sequence, qz::effect::Channel channel,
                                     uint64_t max_pixels) {
  struct Measured {
    FrameRange frames;
    // Points into `paths`, which outlives this vector.
    const std::string* path;
  };
  std::vector<Measured> measured;
  MeasureHistogram whole;
  for (const std::string& path : paths) {
    const HistogramPart part = ReadPart(path, max_pixels);
    // Comes before the skip below, so even a part without frames must belong to this very
    // sequence.
    if (part.sequence.first != sequence.first || part.sequence.last != sequence.last)
      throw ToolError(QuotedName(path) + ": a part of frames " + FramesText(part.sequence) +
                      ", not of --frames " + FramesText(sequence));
    if (!part.frames) continue;
    if (part.histogram.channel != channel)
      throw ToolError(QuotedName(path) + ": a histogram of " +
                      qz::effect::ChannelWord(part.histogram.channel) + ", not of --channel " +
                      qz::effect::ChannelWord(channel));
    // Nothing is there to compare the first part with. From then on measured.front() exists and is
    // the first part merged, because sorting waits until after the loop.
    if (whole.frames > 0 && part.histogram.format != whole.format)
      throw ToolError(QuotedName(path) + ": measured at depth " +
                      DepthName(part.histogram.format) + ", " +
                      QuotedName(*measured.front().path) + " at depth " + DepthName(whole.format));
    try {
      Merge(whole, part.histogram);
    } catch (const std::exception& e) {
      throw ToolError(QuotedName(path) + ": " + e.what());
    }
    measured.push_back({*part.frames, &path});
  }
  // The parts' frames, in order, must tile the sequence.
  std::sort(measured.begin(), measured.end(),
            [](const Measured& a, const Measured& b) { return a.frames.first < b.frames.first; });
  // The last frame measured so far; frames are at least 0, so one before the first fits, and
  // nothing is counted past the last frame, which may be the largest number there is.
  auto measured_to = sequence.first - 1;
  for (size_t i = 0; i < measured.size(); ++i) {
    const FrameRange& frames = measured[i].frames;
    // For frames 0 to 99, parts 0 to 49 and 50 to 99 move measured_to from -1 to 49 to 99; a
    // second part starting at 40 would stop here. The first part cannot, as ReadPart keeps its
    // frames within the sequence, so index i - 1 exists.
    if (frames.first <= measured_to)
      throw ToolError(QuotedName(*measured[i].path) + ": measures frame " +
                      std::to_string(frames.first) + ", which " +
                      QuotedName(*measured[i - 1].path) + " measures too");
    // After 0 to 49, a part starting at 60 gives 59 > 49, and frames 50 to 59 are reported.
    if (frames.first - 1 > measured_to)
      throw ToolError("--histograms: no part measures frames " +
                      FramesText({measured_to + 1, frames.first - 1}));
    measured_to = frames.last;
  }
  // Catches a missing end, and also the case of no measured part at all, where the whole sequence
  // is reported.
  if (measured_to < sequence.last)
    throw ToolError("--histograms: no part measures frames " +
                    FramesText({measured_to + 1, sequence.last}));
  return whole;
}

}  // namespace qz::cli
