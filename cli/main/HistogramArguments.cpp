// SPDX-License-Identifier: GPL-2.0-or-later
// histogram's flags converted to its request, with the rules between them.
#include "HistogramArguments.h"

#include "SequenceFlags.h"

namespace qz::cli {

HistogramRequest HistogramRequestOf(HistogramArguments& args) {
  HistogramRequest& r = args.request;
  if (!args.frames.empty()) r.frames = ParseFrameRange(args.frames);
  if (!args.chunk.empty()) r.chunk = ParseFrameChunk(args.chunk);
  CheckSequenceFlags({r.input}, r.frames, r.chunk);
  return r;
}

}  // namespace qz::cli
