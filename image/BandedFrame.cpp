// SPDX-License-Identifier: GPL-2.0-or-later
// A frame read, rendered and written a band of rows at a time, the three stages on threads of
// their own with the bands in flight that the memory for them holds.
#include "BandedFrame.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FileSteps.h"
#include "Formats.h"
#include "SampleConversions.h"

namespace qz::io {

namespace {

// The rows of consecutive bands, each packed from its own result and input, for one write.
class BandsSource final : public RowSource {
 public:
  // `top`: the frame's row that is the first band's first; each band `band_rows` rows.
  BandsSource(int64_t top, int64_t band_rows) : top_(top), band_rows_(band_rows) {}

  // `input` null: the writer keeps no codes of the file's.
  void Add(const Frame& result, const Image* input, const FileHeader& header,
           const WriteOptions& options, const std::string& path) {
    const int64_t top = top_ + band_rows_ * int64_t(bands_.size());
    bands_.emplace_back(result, input, header, options, path, top);
  }

  void Give(int64_t first, int64_t rows, void* samples, size_t stride) const override {
    auto* bytes = static_cast<uint8_t*>(samples);
    for (int64_t y = first; y < first + rows;) {
      const auto band = size_t((y - top_) / band_rows_);
      const int64_t end = std::min(first + rows, top_ + band_rows_ * int64_t(band + 1));
      bands_[band].Give(y, end - y, bytes + size_t(y - first) * stride, stride);
      y = end;
    }
  }

 private:
  int64_t top_, band_rows_;
  std::vector<FrameSource> bands_;
};

}  // namespace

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
  int64_t band_rows = 0, bands = 0;
  // Band i is read into inputs[i % inputs.size()] and rendered into results[i % results.size()];
  // each frame is reused while the bands are the same size. An input is free once its band is
  // rendered, or written where the writer reads it too (a 16-bit file's codes).
  std::vector<std::optional<Image>> inputs;
  std::vector<std::optional<Frame>> results;
  bool inputs_until_written = false;

  // How many bands each stage has finished; the first exception a stage threw, which stops the
  // others.
  std::mutex mutex;
  std::condition_variable progress;
  int64_t read_bands = 0, rendered_bands = 0, written_bands = 0;
  std::exception_ptr error;

  int64_t TopOf(int64_t band) const { return band * band_rows; }
  int64_t RowsOf(int64_t band) const {
    return std::min(band_rows, input->header().height - TopOf(band));
  }
  // Whether band's input and result frames are free: the bands that used them before are past
  // the stage that frees them.
  bool InputFree(int64_t band) const {
    const int64_t past = inputs_until_written ? written_bands : rendered_bands;
    return past > band - int64_t(inputs.size());
  }
  bool ResultFree(int64_t band) const {
    return written_bands > band - int64_t(results.size());
  }

  // Waits until `ready()`, under the lock, or a stage fails; false when one has.
  template <typename Ready>
  bool WaitFor(const Ready& ready) {
    std::unique_lock lock(mutex);
    progress.wait(lock, [&] { return error || ready(); });
    return !error;
  }
  void Finished(int64_t& stage_bands, int64_t bands_done) {
    {
      const std::lock_guard lock(mutex);
      stage_bands = bands_done;
    }
    progress.notify_all();
  }
  // Keeps the exception being handled when it is the first, and wakes every stage to stop.
  void Failed() {
    {
      const std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
    progress.notify_all();
  }

  void ReadOne(int64_t band) {
    std::optional<Image>& image = inputs[size_t(band) % inputs.size()];
    const int64_t rows = RowsOf(band);
    if (!image || image->frame.height() != rows) {
      image.reset();
      image.emplace(NewImage(*input, rows, read.sequence));
    } else if (!image->odd_codes.empty()) {
      image->odd_codes = OddCodes(input->header().width, rows);  // each band's own
    }
    FrameSink sink(*image, input->layout, read, path, TopOf(band));
    input->reader->ReadRows(rows, sink);
    CheckRowsTaken(*input, sink.rows_taken(), rows);
  }
  void RenderOne(int64_t band, const RenderBand& render) {
    Image& image = *inputs[size_t(band) % inputs.size()];
    std::optional<Frame>& result = results[size_t(band) % results.size()];
    if (!result || result->height() != image.frame.height()) {
      result.reset();
      result.emplace(image.frame.type(), image.frame.width(), image.frame.height(),
                     MemoryFor(read.sequence));
    }
    render(TopOf(band), image, *result);
  }
  // Writes bands [first, last) in one go.
  void WriteBands(int64_t first, int64_t last) {
    BandsSource rows(TopOf(first), band_rows);
    // An input not kept until written may hold a later band by now.
    for (int64_t band = first; band < last; ++band)
      rows.Add(*results[size_t(band) % results.size()],
               inputs_until_written ? &*inputs[size_t(band) % inputs.size()] : nullptr, header,
               write, output_path);
    writer->Write(TopOf(first), TopOf(last - 1) + RowsOf(last - 1) - TopOf(first), rows);
  }

  // Each stage's loop over the bands, until every band is through or a stage fails.
  void Reads() {
    try {
      for (int64_t band = 0; band < bands; ++band) {
        if (!WaitFor([&] { return InputFree(band); })) return;
        ReadOne(band);
        Finished(read_bands, band + 1);
      }
    } catch (...) {
      Failed();
    }
  }
  void Renders(const RenderBand& render) {
    try {
      for (int64_t band = 0; band < bands; ++band) {
        if (!WaitFor([&] { return read_bands > band && ResultFree(band); })) return;
        RenderOne(band, render);
        Finished(rendered_bands, band + 1);
      }
    } catch (...) {
      Failed();
    }
  }
  void Writes() {
    try {
      for (int64_t first = 0; first < bands;) {
        int64_t last = 0;
        if (!WaitFor([&] { return (last = rendered_bands) > first; })) return;
        WriteBands(first, last);
        Finished(written_bands, first = last);
      }
    } catch (...) {
      Failed();
    }
  }
};

std::unique_ptr<BandedFrame> BandedFrame::Open(const std::string& input,
                                               const std::string& output,
                                               const ReadOptions& read,
                                               const WriteOptions& write) {
  auto opened = std::make_unique<OpenedInput>(input, read);
  const FileHeader& header = opened->header();
  const Codec& codec = CodecForWriting(output);
  if (uint64_t(header.width) * uint64_t(header.height) < read.banded_from ||
      !opened->reader->ReadsInBands() || !codec.write_bands)
    return nullptr;
  std::unique_ptr<BandedFrame> frame(new BandedFrame);
  frame->parts_ = std::make_unique<Parts>(std::move(opened), input, output, read, write, codec);
  Parts& p = *frame->parts_;
  // Two inputs (one being read while the other is rendered) and two results (one rendered while
  // the other is written), each a quarter of band_memory or of the frame's pixels if less (so
  // that a frame just past banded_from holds little more than a whole frame's peers would), in
  // rows a multiple of those the writer takes together (which may ask for more).
  p.inputs_until_written = KeepsOddCodes(*p.input);
  p.inputs.resize(2);
  p.results.resize(2);
  const uint64_t row_bytes = uint64_t(header.width) * PixelBytes(p.input->type);
  const uint64_t memory = std::min(read.band_memory, row_bytes * uint64_t(header.height) / 4);
  const int64_t multiple = p.writer->band_multiple();
  const auto rows = int64_t(memory / (p.inputs.size() + p.results.size()) / row_bytes);
  p.band_rows = std::min(header.height, std::max(multiple, rows / multiple * multiple));
  p.bands = (header.height + p.band_rows - 1) / p.band_rows;
  return frame;
}

BandedFrame::~BandedFrame() = default;

const FileHeader& BandedFrame::header() const { return parts_->input->header(); }

void BandedFrame::Render(const RenderBand& render) {
  Parts& p = *parts_;
  std::vector<std::jthread> stages;
  std::unique_lock hold(p.mutex);  // the stages wait for it before their first band
  if (support::StartThreads(stages, 2, [&](int stage) {
        stage == 0 ? p.Reads() : p.Renders(render);
      }) == 2) {
    hold.unlock();
    p.Writes();
  } else {
    // The system started fewer threads: the one that did start stops before its first band,
    // and the stages take turns on this thread.
    p.error = std::make_exception_ptr(std::runtime_error("threads not started"));
    hold.unlock();
    p.progress.notify_all();
    stages.clear();
    p.error = nullptr;
    for (int64_t band = 0; band < p.bands; ++band) {
      p.ReadOne(band);
      p.RenderOne(band, render);
      p.WriteBands(band, band + 1);
    }
  }
  stages.clear();  // joins
  if (p.error) std::rethrow_exception(p.error);
}

void BandedFrame::Commit() {
  parts_->writer->Finish();
  parts_->output.Commit();
}

}  // namespace qz::io
