// SPDX-License-Identifier: GPL-2.0-or-later
// BandedFrame: a large frame read from one file and written to another a band of rows at a time,
// its bands read, rendered and written in a pipeline.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Image.h"

namespace qz::io {

// A frame read from one file and written to another a band of rows at a time, from the top
// down, so that only the bands in flight are held (ReadOptions::band_memory): for frames of at
// least ReadOptions::banded_from pixels, where the input's format reads in bands and the
// output's writes in bands.
// The bands give the same samples, and the same file, as ReadImage and WriteImage.
class BandedFrame {
 public:
  // Opens `input` (checked as ReadImage checks it, throwing as it does) and `output` (through a
  // temporary file, as WriteImage writes it); null when the frame is to be held whole instead.
  static std::unique_ptr<BandedFrame> Open(const std::string& input, const std::string& output,
                                           const ReadOptions& read, const WriteOptions& write);
  ~BandedFrame();
  // The input's header: the whole frame's size.
  const FileHeader& header() const;

  // Renders `result` (the band's size and type, its pixels unset) from `band`, whose first row
  // is the frame's row `top`. Called for one band at a time, in order from the top, on a thread
  // of the pipeline's own; may throw, which ends the pipeline.
  using RenderBand = std::function<void(int64_t top, Image& band, Frame& result)>;
  // Reads every band, renders it by `render` and writes it, each stage on its own thread with
  // several bands in flight: the reader reads one band after another; the writer writes, in
  // order, every band rendered since its last write in one go, so that an encoder behind the
  // others splits more rows over its threads. Called once. The first exception of any stage is
  // rethrown once every stage has stopped; the output is then left as it was.
  void Render(const RenderBand& render);
  // Finishes the file and puts it in place, after Render. Until then, and when anything throws,
  // the output is left as it was.
  void Commit();

 private:
  BandedFrame() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qz::io
