// SPDX-License-Identifier: GPL-2.0-or-later
// The interface every codec implements: a reader that decodes a frame band by band into the image
// layer's conversions, and a writer that encodes bands the conversions pack for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileHeader.h"
#include "ImageFiles.h"

namespace qz::io {

// `buffer`'s bytes, grown to at least `bytes` but never shrunk, so that a reader or writer called
// band after band allocates (and faults in) its buffer once.
inline uint8_t* GrownTo(std::vector<uint8_t>& buffer, size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

// Receives decoded rows. Converts file samples into the frame's rows at once, in parallel
// over the image layer's threads, so no second copy of the frame is ever held; a codec decodes
// into a band buffer of a few rows and hands it over.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Takes rows [first, first + rows) of the frame, laid out as FileHeader says (channels
  // interleaved in the header's order, SampleType samples), each row `stride` bytes after the
  // previous. Rows may come in any order, each once, from several threads at once if the codec
  // likes; every row must come before Read returns.
  // Between bands it polls the caller's stop check and throws StopRequested (a ToolError) when
  // asked to stop: codecs let it pass (their destructors clean up).
  virtual void Take(int64_t first, int64_t rows, const void* samples, size_t stride) = 0;
  // How many threads a codec that decodes on threads of its own may keep busy for this frame:
  // the frame's share of --threads, at least 1.
  virtual int threads() const = 0;
};

// Gives rows to encode, packed from the frame in the layout of the header the writer was
// given. Thread-safe: a codec may pack several bands at once on its own threads.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Packs rows [first, first + rows) into `samples`, each row `stride` bytes after the previous.
  // Polls the stop check like RowSink::Take.
  virtual void Give(int64_t first, int64_t rows, void* samples, size_t stride) const = 0;
};

// Runs band(first, last) over row ranges that cover [top, bottom), spread over the image layer's
// threads; returns when all are done. The first exception thrown by a band is rethrown.
using ParallelRowsFn = std::function<void(
    int64_t top, int64_t bottom, const std::function<void(int64_t first, int64_t last)>& band)>;

// How much effort an encoder spends on size. kAuto is each codec's choice for what the effect
// writes (two-level frames): small files at about the best speed.
enum class Compression { kAuto, kNone, kFast, kSmall };

// What a refusal to write a frame in a format that would not hold it exactly (under kAuto) tells
// the user to do instead, after the reason.
inline constexpr char kLossAdvice[] =
    "; write it as PNG or TIFF, which hold it exactly, or accept the loss with --compression fast, "
    "small or none";

struct WriteSettings {
  Compression compression = Compression::kAuto;
  ParallelRowsFn parallel_rows;  // always set; serial when the tool runs on one thread
  int threads = 1;               // how many bands parallel_rows runs at once
};

// A decoder opened on a file: the header is read, the pixels not yet.
class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // Width, height, type, channel names, subimage count, profile and codec data of the subimage
  // opened.
  const FileHeader& header() const { return header_; }
  // Decodes every row into `sink`. Truncated or inconsistent data throws ToolError naming the
  // file (InputFile::Fail), never leaves rows unwritten or zeroed. Called at most once, after the
  // image layer has checked the size against --max-pixels and allocated the frame.
  virtual void Read(RowSink& sink) = 0;
  // Whether ReadRows can decode this frame from the top down a band at a time, holding little
  // beside the band, for a frame too large to hold whole.
  virtual bool ReadsInBands() const { return false; }
  // Decodes the next `rows` rows, from the top down, into `sink` (rows numbered from the frame's
  // top), as Read does. Only when ReadsInBands(), instead of Read.
  virtual void ReadRows(int64_t /*rows*/, RowSink& /*sink*/) {
    throw std::logic_error("this reader does not read in bands");
  }

 protected:
  FileHeader header_;
};

// Writes a frame a band of rows at a time, from the top down, holding little beside the band.
class BandWriter {
 public:
  virtual ~BandWriter() = default;
  // Band heights are best a multiple of this, but for the last band.
  virtual int64_t band_multiple() const { return 1; }
  // Encodes rows [first, first + rows) from `rows`, which gives only those: `first` is where the
  // previous band ended. Reports failures as Codec::write does.
  virtual void Write(int64_t first, int64_t rows, const RowSource& source) = 0;
  // Ends the file once every row is written.
  virtual void Finish() = 0;
};

// A codec's two write entries from its BandWriter `W`, made of (header, file, settings): the
// whole frame as one band, and the writer itself, for a frame written in bands.
template <typename W>
void WriteAsOneBand(const FileHeader& header, const RowSource& rows, OutputFile& file,
                    const WriteSettings& settings) {
  W writer(header, file, settings);
  writer.Write(0, header.height, rows);
  writer.Finish();
}
template <typename W>
std::unique_ptr<BandWriter> WriterOfBands(const FileHeader& header, OutputFile& file,
                                          const WriteSettings& settings) {
  return std::make_unique<W>(header, file, settings);
}

// A row of the format table: one codec, reading and writing one file format.
struct Codec {
  const char* name;        // "PNG", for messages
  const char* extensions;  // lower-case, space-separated, with dots: ".tif .tiff"
  // Whether a file's first bytes (up to 16, fewer for a short file) are this format's signature.
  // Null for a codec that only goes by extension.
  bool (*sniff)(const uint8_t* head, size_t bytes);
  // Opens subimage `subimage` (or the first, when the file has fewer) and reads its header,
  // setting header().subimages to the file's count; the image layer refuses a multi-subimage file
  // unless the user picked one. Allocates nothing in proportion to the frame's claimed size.
  // Throws ToolError naming the file for one it cannot read.
  std::unique_ptr<FrameReader> (*open)(InputFile& file, int subimage);
  // The header this codec will write when asked for `wanted`: the same, or with the nearest
  // sample type and channel order it can store (PNG: 8 or 16 bits, Y/YA/RGB/RGBA order). It may
  // drop alpha only if the format has none (JPEG). Never throws for a header the image layer
  // accepts.
  FileHeader (*writable)(const FileHeader& wanted);
  // Encodes `header.height` rows from `rows` into `file`, `header` being one that `writable`
  // returned. Reports failures through the file's Write results and SetFailure, or by throwing
  // ToolError naming file.path(); the image layer checks file.failed() when it returns, then
  // commits. A codec library's messages go into those failures, never to the terminal.
  void (*write)(const FileHeader& header, const RowSource& rows, OutputFile& file,
                const WriteSettings& settings);
  // The same a band at a time, for frames too large to hold whole; null for a format that cannot
  // be written so. `settings` stays valid until the writer is destroyed.
  std::unique_ptr<BandWriter> (*write_bands)(const FileHeader& header, OutputFile& file,
                                             const WriteSettings& settings) = nullptr;
};

}  // namespace qz::io
