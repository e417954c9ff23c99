// SPDX-License-Identifier: GPL-2.0-or-later
// A frame read and written a band of rows at a time: the next band read on a thread of its own
// while the current one is rendered and written.
#include "BandedFrame.h"

#include <algorithm>
#include <future>
#include <optional>

#include "FileSteps.h"
#include "Formats.h"
#include "SampleConversions.h"

namespace qz::io {

struct BandedFrame::Parts {
  Parts(std::unique_ptr<OpenedInput> opened, const std::string& input_path,
        const std::string& output_path_, const ReadOptions& read_, const WriteOptions& write_,
        const Codec& codec)
      : input(std::move(opened)),
        path(input_path),
        output_path(output_path_),
        read(read_),
        write(write_),
        header(HeaderToWrite(codec, input->header(), input->header().width,
                             input->header().height, write, output_path)),
        output(output_path),
        settings{write.compression, ParallelOn(write.pool), write.pool ? write.pool->size() : 1},
        writer(codec.write_bands(header, output, settings)) {}

  std::unique_ptr<OpenedInput> input;
  std::string path, output_path;
  ReadOptions read;
  WriteOptions write;
  FileHeader header;  // the output's
  OutputFile output;
  WriteSettings settings;
  std::unique_ptr<BandWriter> writer;
  int64_t band_rows = 0;
  // The band being rendered and written, and the next one, read meanwhile; each frame reused
  // while the bands are the same size.
  std::optional<Image> bands[2];
  int current = 0;  // in `bands`
  int64_t top = 0;  // the frame's row that is the current band's first
  std::future<void> ahead;  // the next band's read; last, so that it ends before the rest goes

  int64_t RowsFrom(int64_t first) const {
    return std::min(band_rows, input->header().height - first);
  }

  // Reads the band of rows from `first` into `band`.
  void ReadInto(std::optional<Image>& band, int64_t first) {
    const int64_t rows = RowsFrom(first);
    if (!band || band->frame.height() != rows) {
      band.reset();
      band.emplace(NewImage(*input, rows, read.sequence));
    } else if (!band->odd_codes.empty()) {
      band->odd_codes = OddCodes(input->header().width, rows);  // each band's own
    }
    FrameSink sink(*band, input->layout, read, path, first);
    input->reader->ReadRows(rows, sink);
    CheckRowsTaken(*input, sink.rows_taken(), rows);
  }
};

std::unique_ptr<BandedFrame> BandedFrame::Open(const std::string& input,
                                               const std::string& output,
                                               const ReadOptions& read,
                                               const WriteOptions& write) {
  auto opened = std::make_unique<OpenedInput>(input, read);
  const FileHeader& header = opened->header();
  const uint64_t row_bytes = uint64_t(header.width) * PixelBytes(opened->type);
  const Codec& codec = CodecForWriting(output);
  if (row_bytes * uint64_t(header.height) <= read.banded_above ||
      !opened->reader->ReadsInBands() || !codec.write_bands)
    return nullptr;
  std::unique_ptr<BandedFrame> frame(new BandedFrame);
  frame->parts_ = std::make_unique<Parts>(std::move(opened), input, output, read, write, codec);
  Parts& p = *frame->parts_;
  // Bands of an eighth of the bound (32 MiB of pixels by default: three are held, the band being
  // read, the band rendered and its result), a multiple of the rows the writer takes together.
  const int64_t multiple = p.writer->band_multiple();
  const auto rows = int64_t(read.banded_above / 8 / row_bytes);
  p.band_rows = std::min(header.height, std::max(multiple, rows / multiple * multiple));
  return frame;
}

BandedFrame::~BandedFrame() = default;

const FileHeader& BandedFrame::header() const { return parts_->input->header(); }

Image& BandedFrame::ReadBand() {
  Parts& p = *parts_;
  if (p.ahead.valid()) {
    p.ahead.get();
    p.current ^= 1;
  } else {
    p.ReadInto(p.bands[p.current], p.top);
  }
  // The next band is read while this one is rendered and written, into the other band, which
  // the band before this one has left.
  const int64_t next = p.top + p.RowsFrom(p.top);
  if (next < header().height)
    p.ahead = std::async(std::launch::async,
                         [&p, next] { p.ReadInto(p.bands[p.current ^ 1], next); });
  return *p.bands[p.current];
}

void BandedFrame::WriteBand(const Frame& result) {
  Parts& p = *parts_;
  const FrameSource rows(result, &*p.bands[p.current], p.header, p.write, p.output_path, p.top);
  p.writer->Write(p.top, result.height(), rows);
  p.top += result.height();
}

bool BandedFrame::done() const { return parts_->top >= header().height; }

void BandedFrame::Commit() {
  parts_->writer->Finish();
  parts_->output.Commit();
}

}  // namespace qz::io
