// SPDX-License-Identifier: GPL-2.0-or-later
// Writing TIFF through libtiff: deflate strips, predicted and deflated on every thread a band at
// a time, with the tags the source file carried.
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "IsalStream.h"
#include "TiffShared.h"
#include "TwoLevel.h"
#include "../support/QuotedName.h"

namespace qz::io::tiff {

namespace {

// The output as libtiff writes it; failures are recorded in the OutputFile.
struct OutputHandle {
  static tmsize_t Read(thandle_t self, void* data, tmsize_t bytes) {
    auto& out = *static_cast<OutputFile*>(self);
    const uint64_t available = out.Size() > out.Tell() ? out.Size() - out.Tell() : 0;
    const auto n = static_cast<tmsize_t>(std::min<uint64_t>(available, uint64_t(bytes)));
    if (!out.ReadAt(out.Tell(), data, size_t(n)) || !out.Seek(out.Tell() + uint64_t(n))) return -1;
    return n;
  }
  static tmsize_t Write(thandle_t self, void* data, tmsize_t bytes) {
    return static_cast<OutputFile*>(self)->Write(data, size_t(bytes)) ? bytes : -1;
  }
  static toff_t Seek(thandle_t self, toff_t offset, int whence) {
    auto& out = *static_cast<OutputFile*>(self);
    const toff_t to = SeekedTo(out.Tell(), out.Size(), offset, whence);
    return out.Seek(to) ? to : static_cast<toff_t>(-1);
  }
  static toff_t Size(thandle_t self) { return static_cast<OutputFile*>(self)->Size(); }
};

// How strips are encoded. Floats keep their bits: libtiff's floating-point predictor is for the
// smallest files.
struct StripEncoding {
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  int level = 8;  // libdeflate's, 1 to 12
  uint16_t predictor = PREDICTOR_NONE;
  // ISA-L's level for a strip that is not two-level (TwoLevelCheck); 0: `level` for every strip.
  // Set, a file whose first strip is two-level takes the predictor that deflates that strip
  // smaller.
  int other_level = 0;
};

// Whether a strip of `bytes` bytes is two-level, judged by its first rows as PNG's bands are.
bool StartsTwoLevel(const FileHeader& header, const uint8_t* strip, size_t bytes) {
  return TwoLevelCheck(header).Take(
      strip, std::max<size_t>(1, std::min(bytes, kTwoLevelSample) / header.PixelBytes()));
}

StripEncoding EncodingFor(Compression compression, bool is_float) {
  const uint16_t integers = is_float ? uint16_t{PREDICTOR_NONE} : uint16_t{PREDICTOR_HORIZONTAL};
  switch (compression) {
    case Compression::kNone: return {COMPRESSION_NONE, 0, PREDICTOR_NONE};
    // Strips that are not two-level by ISA-L's level 1, as under `auto`: four times as fast as
    // libdeflate's; a two-level one writes a third more so, and keeps libdeflate's.
    case Compression::kFast: return {COMPRESSION_ADOBE_DEFLATE, 1, PREDICTOR_NONE, 1};
    case Compression::kSmall:
      return {COMPRESSION_ADOBE_DEFLATE, 9,
              is_float ? uint16_t{PREDICTOR_FLOATINGPOINT} : uint16_t{PREDICTOR_HORIZONTAL}};
    case Compression::kAuto: break;
  }
  // Thresholded strips take level 6, with the predictor or without as the first strip deflates
  // smaller (SmallerPredictor): a 4K 16-bit photograph with grain 6% larger than level 8 with the
  // predictor made it, in a quarter of the deflate's time. A blended or copied frame keeps the
  // predictor, 8% smaller with it, and costs several times more at level 6 than at 1, for a file
  // a few percent smaller: its strips take ISA-L's level 1, four times as fast as libdeflate's
  // on a copied or blended 4K photograph and 1% to 2% smaller (a 4K 16-bit one with --blend 1
  // written in half to two thirds of the time, for a file at most 4% larger).
  return {COMPRESSION_ADOBE_DEFLATE, 6, integers, 1};
}

void SetTags(TIFF* tif, const FileHeader& header, const StripEncoding& encoding,
             uint32_t rows_per_strip) {
  const auto* source = dynamic_cast<const TiffHeader*>(header.codec.get());
  const TiffHeader defaults;
  const TiffHeader& kept = source ? *source : defaults;
  const bool is_float = header.type == SampleType::kHalf || header.type == SampleType::kFloat;
  const bool grey = header.channels.front() == "Y";
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(header.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(header.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(header.channels.size()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(SampleBytes(header.type) * 8));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, is_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  if (header.channels.back() == "A") {
    const uint16_t alpha_kind = kept.alpha_kind;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &alpha_kind);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, encoding.compression);
  if (encoding.compression != COMPRESSION_NONE) {
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, encoding.level);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, encoding.predictor);
  }
  if (!header.icc_profile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(header.icc_profile.size()),
                 header.icc_profile.data());
  if (!kept.xmp.empty())
    TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(kept.xmp.size()), kept.xmp.data());
  for (const auto& [tag, text] : kept.texts) TIFFSetField(tif, tag, text.c_str());
  TIFFSetField(tif, TIFFTAG_ORIENTATION, kept.orientation);
  if (kept.has_resolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, kept.x_resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, kept.y_resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, kept.resolution_unit);
  }
  if (kept.page_number)
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, (*kept.page_number)[0], (*kept.page_number)[1]);
  for (const auto& [tag, values] : kept.colours) TIFFSetField(tif, tag, values.data());
  if (!kept.transfer.empty() && kept.transfer_bits == SampleBytes(header.type) * 8) {
    // One table serves every colour when the input had one (a palette's, or grey's).
    const auto table = [&](size_t i) {
      return kept.transfer[std::min(i, kept.transfer.size() - 1)].data();
    };
    TIFFSetField(tif, TIFFTAG_TRANSFERFUNCTION, table(0), table(1), table(2));
  }
}

// The horizontal predictor on one row of `samples` samples a pixel: each sample less the same
// sample of the pixel before, wrapping as TIFF's predictor does.
template <typename T>
void Difference(uint8_t* row, size_t count, size_t samples) {
  T* s = reinterpret_cast<T*>(row);
  for (size_t i = count; i-- > samples;) s[i] = static_cast<T>(s[i] - s[i - samples]);
}

// The horizontal predictor on every row of a strip of `bytes` bytes, in place.
void Predict(const FileHeader& header, uint8_t* strip, size_t bytes) {
  const size_t count = size_t(header.width) * header.channels.size();
  for (size_t r = 0; r < bytes / header.RowBytes(); ++r) {
    uint8_t* row = strip + r * header.RowBytes();
    if (header.type == SampleType::kU8)
      Difference<uint8_t>(row, count, header.channels.size());
    else
      Difference<uint16_t>(row, count, header.channels.size());
  }
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// The predictor that deflates a strip of integer samples smaller at `level`, the horizontal one
// or none: thresholded photographs take either, by whether their edges are smooth or ragged
// (grain), and an alpha beside them mostly wants the predictor. One strip, a few hundred KiB,
// deflated twice: a millisecond against the frame's time.
uint16_t SmallerPredictor(const FileHeader& header, const uint8_t* strip, size_t bytes, int level) {
  const Compressor compressor(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!compressor) throw std::bad_alloc();
  std::vector<uint8_t> predicted(strip, strip + bytes);
  Predict(header, predicted.data(), bytes);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), bytes));
  const auto deflated = [&](const uint8_t* data) {
    return libdeflate_zlib_compress(compressor.get(), data, bytes, out.data(), out.size());
  };
  return deflated(predicted.data()) < deflated(strip) ? uint16_t{PREDICTOR_HORIZONTAL}
                                                      : uint16_t{PREDICTOR_NONE};
}

// A band's strips, encoded on every thread: predicted in place, then deflated, each into its own
// buffer, so that libtiff only writes them in order. Strips stored uncompressed are the band's
// own rows.
class StripEncoder {
 public:
  StripEncoder(const FileHeader& header, const StripEncoding& encoding, size_t strip_bytes,
               size_t strips, int threads)
      : header_(header), encoding_(encoding), threads_(size_t(std::max(threads, 1))) {
    if (encoding.compression == COMPRESSION_NONE) return;
    // A compressor's tables are most of a thread's memory: no more of them than strips.
    threads_ = std::min(threads_, std::max<size_t>(strips, 1));
    const auto add = [](std::vector<Compressor>& compressors, int level) {
      compressors.emplace_back(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
      if (!compressors.back()) throw std::bad_alloc();
    };
    for (size_t t = 0; t < threads_; ++t) {
      add(compressors_, encoding.level);
      if (encoding.other_level != 0)
        others_.push_back(std::make_unique<IsalStream>(encoding.other_level, true));
    }
    capacity_ = libdeflate_zlib_compress_bound(compressors_[0].get(), strip_bytes);
    // ISA-L stores a block that does not deflate: a few bytes a block beyond the strip's.
    if (!others_.empty()) capacity_ = std::max(capacity_, strip_bytes + strip_bytes / 16 + 4096);
    // Uninitialised: only the pages that compressed bytes reach are ever touched.
    for (size_t i = 0; i < strips; ++i) buffers_.emplace_back(new uint8_t[capacity_]);
    sizes_.resize(strips);
  }

  // Encodes strips of `strip_rows` rows from `band` (rows rows); returns each strip's bytes.
  void Encode(uint8_t* band, int64_t rows, int64_t strip_rows) {
    band_ = band;
    strip_rows_ = strip_rows;
    rows_ = rows;
    if (encoding_.compression == COMPRESSION_NONE) return;
    const size_t strips = size_t((rows + strip_rows - 1) / strip_rows);
    ForEachChunk(strips, threads_, [&](size_t worker, size_t i) {
      uint8_t* strip = band_ + size_t(i) * size_t(strip_rows_) * header_.RowBytes();
      const size_t bytes = StripBytes(i);
      const bool other = !others_.empty() && !StartsTwoLevel(header_, strip, bytes);
      if (encoding_.predictor == PREDICTOR_HORIZONTAL) Predict(header_, strip, bytes);
      sizes_[i] = other ? DeflateOther(*others_[worker], strip, bytes, buffers_[i].get())
                        : libdeflate_zlib_compress(compressors_[worker].get(), strip, bytes,
                                                   buffers_[i].get(), capacity_);
      if (sizes_[i] == 0)
        throw ToolError(std::string(other ? "ISA-L" : "libdeflate") +
                        ": a strip did not fit its compression bound");
    });
  }

  void set_predictor(uint16_t predictor) { encoding_.predictor = predictor; }

  const uint8_t* StripData(size_t i) const {
    return compressors_.empty() ? band_ + i * size_t(strip_rows_) * header_.RowBytes()
                                : buffers_[i].get();
  }
  size_t StripSize(size_t i) const { return compressors_.empty() ? StripBytes(i) : sizes_[i]; }

 private:
  // A strip as a zlib stream by ISA-L; 0 if it did not fit the buffer.
  size_t DeflateOther(IsalStream& isal, uint8_t* strip, size_t bytes, uint8_t* out) const {
    isal_zstream& z = isal.Reset();
    z.next_in = strip;
    z.avail_in = uint32_t(bytes);
    z.end_of_stream = 1;
    z.next_out = out;
    z.avail_out = uint32_t(capacity_);
    if (isal_deflate(&z) != COMP_OK || z.internal_state.state != ZSTATE_END) return 0;
    return z.total_out;
  }

  size_t StripBytes(size_t i) const {
    return size_t(std::min<int64_t>(strip_rows_, rows_ - int64_t(i) * strip_rows_)) *
           header_.RowBytes();
  }

  const FileHeader& header_;
  StripEncoding encoding_;
  size_t threads_;
  std::vector<Compressor> compressors_;              // one per thread
  std::vector<std::unique_ptr<IsalStream>> others_;  // one per thread, for other strips
  size_t capacity_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<size_t> sizes_;
  uint8_t* band_ = nullptr;
  int64_t strip_rows_ = 1, rows_ = 0;
};

// Strips of about 256 KiB, which deflate nearly as well as larger ones, encoded in bands of
// whole strips of about 2 MiB, which with their compressed copies keep within a tenth of the two
// frames.
class TiffWriter final : public BandWriter {
 public:
  TiffWriter(const FileHeader& header, OutputFile& file, const WriteSettings& settings)
      : header_(header),
        file_(file),
        // Classic TIFF offsets are 32-bit: frames that might not fit go to BigTIFF.
        tif_(OpenClient(file.path().c_str(),
                        header.RowBytes() * uint64_t(header.height) > (uint64_t{3} << 30) ? "w8"
                                                                                           : "w",
                        &file, OutputHandle::Read, OutputHandle::Write, OutputHandle::Seek,
                        OutputHandle::Size, messages_)),
        encoding_(EncodingFor(settings.compression, header.type == SampleType::kHalf ||
                                                        header.type == SampleType::kFloat)),
        strip_rows_(static_cast<int64_t>(
            std::clamp<uint64_t>((256 << 10) / header.RowBytes(), 1, uint64_t(header.height)))),
        band_rows_(std::min<int64_t>(
            header.height,
            strip_rows_ * std::max<int64_t>(1, int64_t{2 << 20} / int64_t(size_t(strip_rows_) *
                                                                          header.RowBytes())))),
        // libtiff alone has the floating-point predictor; it encodes those strips itself.
        by_libtiff_(encoding_.predictor == PREDICTOR_FLOATINGPOINT),
        encoder_(header,
                 by_libtiff_ ? StripEncoding{COMPRESSION_NONE, 0, PREDICTOR_NONE} : encoding_,
                 size_t(strip_rows_) * header.RowBytes(),
                 size_t((band_rows_ + strip_rows_ - 1) / strip_rows_), settings.threads) {
    Check(tif_ != nullptr);
  }

  int64_t band_multiple() const override { return strip_rows_; }

  void Write(int64_t first, int64_t rows, const RowSource& source) override {
    const size_t row_bytes = header_.RowBytes();
    uint8_t* band = GrownTo(band_, size_t(std::min(band_rows_, rows)) * row_bytes);
    for (int64_t top = first; top < first + rows; top += band_rows_) {
      const int64_t count = std::min(band_rows_, first + rows - top);
      source.Give(top, count, band, row_bytes);
      if (!tags_set_) {
        // The predictor is the file's: under `auto`, for integer samples, chosen by the first
        // strip when it is two-level, as each strip's level is chosen.
        const size_t strip_bytes = size_t(std::min(strip_rows_, count)) * row_bytes;
        if (encoding_.other_level != 0 && encoding_.predictor == PREDICTOR_HORIZONTAL &&
            StartsTwoLevel(header_, band, strip_bytes))
          encoding_.predictor =
              SmallerPredictor(header_, band, strip_bytes, encoding_.level);
        if (!by_libtiff_) encoder_.set_predictor(encoding_.predictor);
        WriteTags();
      }
      encoder_.Encode(band, count, strip_rows_);
      for (int64_t i = 0; i * strip_rows_ < count; ++i) {
        const auto strip = TIFFComputeStrip(tif_.get(), uint32_t(top + i * strip_rows_), 0);
        const auto bytes = tmsize_t(encoder_.StripSize(size_t(i)));
        auto* data = const_cast<uint8_t*>(encoder_.StripData(size_t(i)));
        Check((by_libtiff_ ? TIFFWriteEncodedStrip(tif_.get(), strip, data, bytes)
                           : TIFFWriteRawStrip(tif_.get(), strip, data, bytes)) == bytes);
      }
    }
  }

  void Finish() override {
    if (!tags_set_) WriteTags();
    Check(TIFFFlush(tif_.get()) == 1);
  }

 private:
  void WriteTags() {
    SetTags(tif_.get(), header_, encoding_, uint32_t(strip_rows_));
    tags_set_ = true;
  }

  void Check(bool ok) {
    if (ok) return;
    if (!file_.failed())
      file_.SetFailure(messages_.first_error.empty() ? "libtiff failed" : messages_.first_error);
    throw ToolError(QuotedName(file_.path()) + ": cannot write: " + file_.failure());
  }

  const FileHeader& header_;
  OutputFile& file_;
  TiffMessages messages_;
  TiffHandle tif_;
  StripEncoding encoding_;
  int64_t strip_rows_, band_rows_;
  bool by_libtiff_;
  StripEncoder encoder_;
  std::vector<uint8_t> band_;  // the rows packed for the strips being encoded, kept between bands
  bool tags_set_ = false;      // before the first strip, once its predictor is chosen
};

}  // namespace

// TIFF stores its colour samples first, then alpha.
FileHeader WritableTiff(const FileHeader& wanted) {
  FileHeader header = wanted;
  const bool alpha =
      std::find(wanted.channels.begin(), wanted.channels.end(), "A") != wanted.channels.end();
  header.channels =
      std::find(wanted.channels.begin(), wanted.channels.end(), "Y") != wanted.channels.end()
          ? std::vector<std::string>{"Y"}
          : std::vector<std::string>{"R", "G", "B"};
  if (alpha) header.channels.push_back("A");
  return header;
}

void WriteTiff(const FileHeader& header, const RowSource& rows, OutputFile& file,
               const WriteSettings& settings) {
  WriteAsOneBand<TiffWriter>(header, rows, file, settings);
}

std::unique_ptr<BandWriter> WriteTiffInBands(const FileHeader& header, OutputFile& file,
                                             const WriteSettings& settings) {
  return WriterOfBands<TiffWriter>(header, file, settings);
}

}  // namespace qz::io::tiff
