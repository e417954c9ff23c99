// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold histogram: one chunk's histogram part, read from its frames and written safely.
#include "HistogramCommand.h"

#include <cstdio>
#include <filesystem>

#include "../frames/FileRoles.h"
#include "../frames/FramePattern.h"
#include "../render/FrameWorld.h"
#include "../auto/HistogramPart.h"
#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"
#include "../run/ExitCode.h"

namespace qz::cli {

// Merges the measures of the requested frames, one image at a time, into a single histogram and
// writes it together with the range it covers. The output folder and the files' roles are checked
// before the first frame is read, so a clash costs no decoding. A failure on any frame throws
// before the part is written, so a partly filled histogram is not stored.
int WriteHistogram(const HistogramRequest& request) {
  const auto input = FramePattern::Find(request.input);
  const std::filesystem::path folder = std::filesystem::path(request.output).parent_path();
  // Failure to query the folder lands in this code instead of throwing, so it ends in the same
  // ToolError as an absent folder. An output without a folder part skips the check.
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    throw ToolError(QuotedName(request.output) + ": the folder " + QuotedName(folder.string()) +
                    " does not exist");

  HistogramPart part;
  part.sequence = request.frames.value_or(FrameRange{});
  // Has no value only when a chunk was asked for and holds no frames. The loop is then skipped,
  // but the part is still written, and the last message may dereference request.chunk.
  part.frames = request.chunk ? FramesOfChunk(part.sequence, *request.chunk) : part.sequence;
  FileRoles roles;
  if (input && part.frames)
    roles.ReadsFrames("input", *input, part.sequence, *part.frames);
  else if (!input)
    roles.Reads("the input", request.input);
  roles.Writes("the histogram part", request.output);
  roles.Check();
  part.histogram.channel = request.channel;
  if (part.frames) {
    // By index, so that nothing is counted past the last frame.
    for (int64_t i = 0; i < part.frames->count(); ++i) {
      const int64_t frame = part.frames->first + i;
      const std::string path = input ? input->PathOf(frame) : request.input;
      try {
        io::Image image = io::ReadImage(path, request.read);
        Merge(part.histogram, HistogramOf(WorldOver(image.frame), request.channel));
      } catch (const ToolError& e) {
        throw ToolError(request.frames ? "frame " + std::to_string(frame) + ": " + e.what()
                                       : e.what());
      } catch (const std::invalid_argument& e) {
        throw ToolError("frame " + std::to_string(frame) + ": " + QuotedName(path) + ": " +
                        e.what());
      }
    }
  }
  WriteHistogramPart(request.output, part);
  if (part.frames)
    std::fprintf(stderr, "qz-threshold: the histogram of frames %s written to %s\n",
                 FramesText(*part.frames).c_str(), QuotedName(request.output).c_str());
  else
    std::fprintf(stderr, "qz-threshold: chunk %s of frames %s is empty: %s measures nothing\n",
                 request.chunk->Name().c_str(), FramesText(part.sequence).c_str(),
                 QuotedName(request.output).c_str());
  return Status(ExitCode::kSuccess);
}

}  // namespace qz::cli
