// SPDX-License-Identifier: GPL-2.0-or-later
// BandedFrame: a frame too large to hold whole, read from one file and written to another a band
// of rows at a time.
#pragma once

#include <memory>
#include <string>

#include "Image.h"

namespace qz::io {

// A frame read from one file and written to another a band of rows at a time, from the top
// down, so that only a band's frames are held: for frames whose pixels at the depth read pass
// ReadOptions::banded_above, where the input's format reads in bands and the output's writes in
// bands.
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
  // Reads the next band: a frame of the file's width and up to a band's rows, valid until the
  // next call, with the codes WriteBand keeps. The band after it is read meanwhile, on a thread
  // of its own.
  Image& ReadBand();
  // Writes `result`, the band last read as the effect rendered it (the same size).
  void WriteBand(const Frame& result);
  // Whether every band has been written.
  bool done() const;
  // Finishes the file and puts it in place, every band written. Until then, and when anything
  // throws, the output is left as it was.
  void Commit();

 private:
  BandedFrame() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qz::io
