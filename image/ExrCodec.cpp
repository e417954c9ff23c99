// SPDX-License-Identifier: GPL-2.0-or-later
// OpenEXR through OpenEXR 3: scanline and tiled parts of half or float channels, read and written
// in bands of whole chunks on OpenEXR's thread pool, keeping the header (windows, chromaticities,
// compression, attributes) as the input had it.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfThreading.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../support/UsableCpus.h"
#include "Codec.h"

namespace qz::io {

namespace {

// The input part's header, given back whole to an OpenEXR writer.
struct ExrHeader final : CodecHeader {
  explicit ExrHeader(const Imf::Header& h, SampleType t) : header(h), type(t) {}
  Imf::Header header;
  SampleType type;  // the band type its channels were read as
};

// OpenEXR's pool, which every file shares, sized to the threads a frame may use (a run gives
// every frame the same count, so it is sized once a run), or halved until the system starts its
// threads (its limit on processes or memory); with none, OpenEXR works on the calling thread.
// Returns the threads it has.
int ExrThreads(int wanted) {
  static std::mutex mutex;
  static int asked = -1, threads = 0;
  const std::lock_guard lock(mutex);
  if (wanted == asked) return threads;
  asked = wanted;
  threads = 0;
  for (int n = std::max(wanted, 1); n > 0 && threads == 0; n /= 2) {
    try {
      Imf::setGlobalThreadCount(n);
      threads = n;
    } catch (const std::exception&) {
    }
  }
  if (threads == 0) Imf::setGlobalThreadCount(0);
  return threads;
}

// The rows of one chunk: what OpenEXR compresses as one piece.
int ChunkRows(const Imf::Header& header) {
  if (header.hasTileDescription()) return static_cast<int>(header.tileDescription().ySize);
  switch (header.compression()) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
  }
}

// Rows per band: two whole chunks per thread, so that every thread has one to work on while the
// next band is filled, within about 8 MiB; single-line chunks are taken 16 at a time.
int64_t BandRows(const Imf::Header& header, size_t row_bytes, int threads) {
  const int64_t lines = std::max(ChunkRows(header), 16);
  const int64_t chunks_by_memory =
      std::max<int64_t>(1, int64_t{8 << 20} / int64_t(row_bytes * size_t(lines)));
  return lines * std::clamp<int64_t>(int64_t(threads) * 2, 1, chunks_by_memory);
}

Imf::PixelType PixelTypeOf(SampleType type) {
  return type == SampleType::kHalf ? Imf::HALF : Imf::FLOAT;
}

// The threads to open a file with for bands of `band_rows`, at most `threads`: OpenEXR holds two
// chunks with their compressor's buffers for each thread it is opened with, and a band's read or
// write works on no more chunks at once than the band holds, so more would only hold memory.
int LineBufferThreads(const Imf::Header& header, int64_t band_rows, int threads) {
  return static_cast<int>(
      std::clamp<int64_t>((band_rows / ChunkRows(header) + 1) / 2, 1, std::max(threads, 1)));
}

// Points one slice per channel at a band of interleaved samples that holds rows from `top` of the
// data window; a channel's slice has its own type (`types`, in the header's channel order), which
// a band of floats holds in the first bytes of each of the channel's samples.
Imf::FrameBuffer BandBuffer(const FileHeader& header, const std::vector<Imf::PixelType>& types,
                            const Imath::Box2i& window, int64_t top, int64_t rows, uint8_t* band) {
  Imf::FrameBuffer buffer;
  const size_t sample = SampleBytes(header.type);
  const Imath::V2i origin(window.min.x, static_cast<int>(window.min.y + top));
  for (size_t c = 0; c < header.channels.size(); ++c)
    buffer.insert(header.channels[c],
                  Imf::Slice::Make(types[c], band + c * sample, origin, header.width, rows,
                                   header.PixelBytes(), header.RowBytes()));
  return buffer;
}

// The input file as OpenEXR reads it; short reads throw, as OpenEXR expects. OpenEXR reads a
// header's strings a byte at a time: small reads are served from a window of the file read
// 64 KiB at a time, so a header costs time in proportion to its size, not a system call a byte.
class InputStream final : public Imf::IStream {
 public:
  explicit InputStream(InputFile& file) : Imf::IStream(file.path().c_str()), file_(file) {}
  bool read(char c[], int n) override {
    if (n < 0) throw std::runtime_error("the file ends early");
    const auto bytes = size_t(n);
    // Within the window, compared without a sum that a position sought from a corrupt offset
    // (up to 2^64 - 1) could wrap.
    const uint64_t into = position_ - window_at_;
    if (position_ >= window_at_ && into <= window_.size() && bytes <= window_.size() - into) {
      std::memcpy(c, window_.data() + into, bytes);
    } else if (bytes >= kWindow || position_ >= file_.size()) {
      if (!file_.ReadAt(position_, c, bytes)) throw std::runtime_error("the file ends early");
    } else {
      window_.resize(size_t(std::min<uint64_t>(kWindow, file_.size() - position_)));
      if (!file_.ReadAt(position_, window_.data(), window_.size()))
        throw std::runtime_error("the file ends early");
      window_at_ = position_;
      if (bytes > window_.size()) throw std::runtime_error("the file ends early");
      std::memcpy(c, window_.data(), bytes);
    }
    position_ += bytes;
    return position_ < file_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  static constexpr size_t kWindow = size_t{64} << 10;
  InputFile& file_;
  uint64_t position_ = 0;
  std::vector<char> window_;  // the file's bytes from window_at_
  uint64_t window_at_ = 0;
};

// The output as OpenEXR writes it; a failed write throws with the file's reason.
class OutputStream final : public Imf::OStream {
 public:
  explicit OutputStream(OutputFile& file) : Imf::OStream(file.path().c_str()), file_(file) {}
  void write(const char c[], int n) override {
    if (!file_.Write(c, size_t(n))) throw std::runtime_error(file_.failure());
  }
  uint64_t tellp() override { return file_.Tell(); }
  void seekp(uint64_t position) override {
    if (!file_.Seek(position)) throw std::runtime_error(file_.failure());
  }

 private:
  OutputFile& file_;
};

// What is wrong with the file's headers that OpenEXR would pay for in memory before it reads
// them (it takes the memory an attribute's size claims, and a buffer per thread of a tile's
// size), or empty: an attribute past the file's end, tiles larger than their image (but for
// tiles of up to 64K pixels, which small images have). Attributes follow the version: a name, a
// type name, a 32-bit size and the value; an empty name ends a header, and in a multi-part file
// an empty header ends the headers. Anything else wrong is left for OpenEXR to report.
std::string HeaderTrouble(InputFile& file) {
  uint8_t version[4];
  if (!file.ReadAt(4, version, sizeof version)) return {};
  const bool multipart = (version[1] & 0x10) != 0;
  // The NUL-terminated string at `at` (names are at most 255 bytes), `at` moved past it; false
  // without one.
  const auto read_string = [&file](uint64_t& at, std::string& text) {
    char bytes[256];
    const auto count =
        size_t(std::min<uint64_t>(sizeof bytes, file.size() - std::min(at, file.size())));
    if (count == 0 || !file.ReadAt(at, bytes, count)) return false;
    const auto* end = static_cast<const char*>(std::memchr(bytes, 0, count));
    if (!end) return false;
    text.assign(bytes, size_t(end - bytes));
    at += text.size() + 1;
    return true;
  };
  const auto little32 = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  uint64_t tile_pixels = 0, window_pixels = 0;  // of the header being walked
  std::string name, type;
  for (uint64_t at = 8; at < file.size();) {
    uint8_t first = 0;
    if (!file.ReadAt(at, &first, 1)) return {};
    if (first == 0) {  // a header's end
      if (tile_pixels > std::max<uint64_t>(window_pixels, 1 << 16))
        return "its tiles are larger than its image";
      tile_pixels = window_pixels = 0;
      ++at;
      if (!multipart || !file.ReadAt(at, &first, 1) || first == 0) return {};
      continue;
    }
    uint8_t size[4];
    if (!read_string(at, name) || !read_string(at, type) || !file.ReadAt(at, size, sizeof size))
      return {};
    const uint32_t bytes = little32(size);
    at += sizeof size;
    if (bytes > file.size() - std::min(at, file.size()))
      return "an attribute of its header is larger than the file";
    uint8_t value[16];
    if ((name == "tiles" && bytes == 9) || (name == "dataWindow" && bytes == 16)) {
      if (!file.ReadAt(at, value, bytes)) return {};
      if (bytes == 9) {
        tile_pixels = uint64_t(little32(value)) * little32(value + 4);
      } else {
        const auto span = [&](int i) {
          return uint64_t(std::max<int64_t>(0, int64_t(int32_t(little32(value + 8 + i))) -
                                                   int32_t(little32(value + i)) + 1));
        };
        window_pixels = span(0) * span(4);
      }
    }
    at += bytes;
  }
  return {};
}

class ExrReader final : public FrameReader {
 public:
  ExrReader(InputFile& file, int subimage) : file_(file), stream_(file) {
    if (const std::string trouble = HeaderTrouble(file); !trouble.empty())
      file.Fail("cannot read it as OpenEXR: " + trouble);
    try {
      file_parts_ = std::make_unique<Imf::MultiPartInputFile>(stream_, 0);
      header_.subimages = file_parts_->parts();
      const int part = subimage < header_.subimages ? subimage : 0;
      const Imf::Header& exr = file_parts_->header(part);
      if (exr.hasType() && Imf::isDeepData(exr.type()))
        file.Fail("holds deep data, which qz-threshold does not read");
      window_ = exr.dataWindow();
      header_.width = int64_t(window_.max.x) - window_.min.x + 1;
      header_.height = int64_t(window_.max.y) - window_.min.y + 1;
      bool all_half = true;
      for (auto c = exr.channels().begin(); c != exr.channels().end(); ++c) {
        if (c.channel().type == Imf::UINT || c.channel().xSampling != 1 ||
            c.channel().ySampling != 1)
          file.Fail(std::string("has channel ") + c.name() +
                    (c.channel().type == Imf::UINT ? " of unsigned integers"
                                                   : " sampled below full resolution") +
                    "; qz-threshold reads half and float channels at full resolution");
        all_half = all_half && c.channel().type == Imf::HALF;
        header_.channels.emplace_back(c.name());
      }
      // Mixed channels are read as float, which holds every half exactly.
      header_.type = all_half ? SampleType::kHalf : SampleType::kFloat;
      header_.codec = std::make_shared<ExrHeader>(exr, header_.type);
      // Opened again with the line buffers of the bands read on as many threads as the process
      // may use (Read sizes the pool), now that the header says how large they are.
      const int threads = qz::support::UsableCpus();
      const int line_buffer_threads =
          LineBufferThreads(exr, BandRows(exr, header_.RowBytes(), threads), threads);
      file_parts_.reset();  // and `exr` with it
      stream_.seekg(0);
      file_parts_ = std::make_unique<Imf::MultiPartInputFile>(stream_, line_buffer_threads);
      part_ = std::make_unique<Imf::InputPart>(*file_parts_, part);
    } catch (const ToolError&) {
      throw;
    } catch (const std::exception& e) {
      file.Fail(std::string("cannot read it as OpenEXR: ") + e.what());
    }
  }

  void Read(RowSink& sink) override { ReadRows(header_.height, sink); }

  bool ReadsInBands() const override { return true; }

  void ReadRows(int64_t count, RowSink& sink) override {
    const int64_t last = std::min(header_.height, next_row_ + count);
    const int64_t band_rows =
        BandRows(part_->header(), header_.RowBytes(), ExrThreads(sink.threads()));
    uint8_t* band =
        GrownTo(band_, size_t(std::min(band_rows, last - next_row_)) * header_.RowBytes());
    // OpenEXR converts every channel to the band's type as it reads.
    const std::vector<Imf::PixelType> types(header_.channels.size(), PixelTypeOf(header_.type));
    for (int64_t top = next_row_; top < last; top += band_rows) {
      const int64_t rows = std::min(band_rows, last - top);
      try {
        part_->setFrameBuffer(BandBuffer(header_, types, window_, top, rows, band));
        part_->readPixels(static_cast<int>(window_.min.y + top),
                          static_cast<int>(window_.min.y + top + rows - 1));
      } catch (const std::exception& e) {
        file_.Fail(std::string("cannot read its pixels: ") + e.what());
      }
      sink.Take(top, rows, band, header_.RowBytes());
    }
    next_row_ = last;
  }

 private:
  int64_t next_row_ = 0;  // the next row ReadRows reads
  std::vector<uint8_t> band_;  // the file's samples of the band being read, kept between calls
  InputFile& file_;
  InputStream stream_;
  std::unique_ptr<Imf::MultiPartInputFile> file_parts_;
  std::unique_ptr<Imf::InputPart> part_;
  Imath::Box2i window_;
};

std::unique_ptr<FrameReader> OpenExr(InputFile& file, int subimage) {
  return std::make_unique<ExrReader>(file, subimage);
}

bool IsExr(const uint8_t* head, size_t bytes) {
  return bytes >= 4 && head[0] == 0x76 && head[1] == 0x2f && head[2] == 0x31 && head[3] == 0x01;
}

// OpenEXR stores half and float; integer frames become half.
FileHeader WritableExr(const FileHeader& wanted) {
  FileHeader header = wanted;
  if (header.type == SampleType::kU8 || header.type == SampleType::kU16)
    header.type = SampleType::kHalf;
  return header;
}

// Whether `compression` may change the values of `channels`: DWA and B44 always (B44 on half
// channels, the only ones it packs), PXR24 on 32-bit float channels, which it rounds to 24 bits.
bool IsLossy(Imf::Compression compression, const Imf::ChannelList& channels) {
  switch (compression) {
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
    case Imf::DWAB_COMPRESSION: return true;
    case Imf::PXR24_COMPRESSION:
      for (auto c = channels.begin(); c != channels.end(); ++c)
        if (c.channel().type == Imf::FLOAT) return true;
      return false;
    default: return false;
  }
}

// The header to write: the input's, as a single scanline part, or a new one at the origin.
Imf::Header OutputHeader(const FileHeader& header, Compression compression) {
  const auto* source = dynamic_cast<const ExrHeader*>(header.codec.get());
  Imf::Header exr(static_cast<int>(header.width), static_cast<int>(header.height));
  // Every attribute of the input but those that describe its tiles or its place among parts.
  if (source)
    for (auto a = source->header.begin(); a != source->header.end(); ++a)
      if (std::strcmp(a.name(), "tiles") != 0 && std::strcmp(a.name(), "chunkCount") != 0 &&
          std::strcmp(a.name(), "type") != 0 && std::strcmp(a.name(), "name") != 0)
        exr.insert(a.name(), a.attribute());
  if (exr.lineOrder() == Imf::RANDOM_Y) exr.lineOrder() = Imf::INCREASING_Y;
  // Keep the channels' own types when the band is what the input gave; else the band's type.
  const bool keep_types = source && source->type == header.type;
  Imf::ChannelList channels;
  for (const std::string& name : header.channels) {
    const Imf::Channel* kept = keep_types ? source->header.channels().findChannel(name) : nullptr;
    channels.insert(name, Imf::Channel(kept ? kept->type : PixelTypeOf(header.type)));
  }
  exr.channels() = channels;
  switch (compression) {
    case Compression::kAuto:
      // The input's compression when it keeps every value, else zip: the effect's values are
      // written as rendered. zlib at its fastest writes two-level frames in much less time than
      // at its default level, for files still a few percent of the pixels' bytes.
      if (!source || IsLossy(exr.compression(), exr.channels()))
        exr.compression() = Imf::ZIP_COMPRESSION;
      exr.zipCompressionLevel() = 1;
      break;
    case Compression::kNone: exr.compression() = Imf::NO_COMPRESSION; break;
    case Compression::kFast: exr.compression() = Imf::RLE_COMPRESSION; break;
    case Compression::kSmall:
      exr.compression() = Imf::ZIP_COMPRESSION;
      exr.zipCompressionLevel() = 9;
      break;
  }
  return exr;
}

// Writes a frame's rows band by band through OpenEXR, which puts the table of chunks in place
// when the file is finished.
class ExrWriter final : public BandWriter {
 public:
  ExrWriter(const FileHeader& header, OutputFile& file, const WriteSettings& settings)
      : header_(header), file_(file), stream_(file) {
    Guarded([&] {
      const Imf::Header exr = OutputHeader(header, settings.compression);
      window_ = exr.dataWindow();
      // Each thread of a writer holds two chunks with their compressed copies while both frames
      // are held too: as many threads as keep that within a sixth of the file's frame.
      const int threads = static_cast<int>(std::clamp<int64_t>(
          header.height / (24 * int64_t(ChunkRows(exr))), 1,
          std::max(ExrThreads(settings.threads), 1)));
      band_rows_ = BandRows(exr, header.RowBytes(), threads);
      out_ = std::make_unique<Imf::OutputFile>(stream_, exr,
                                               LineBufferThreads(exr, band_rows_, threads));
      // OpenEXR writes a channel only from samples of its own type: half channels of a float
      // band (a file of mixed channels) are narrowed in place, exactly for values read from
      // halves.
      for (size_t c = 0; c < header.channels.size(); ++c) {
        types_.push_back(exr.channels().findChannel(header.channels[c])->type);
        if (types_.back() != PixelTypeOf(header.type)) narrowed_.push_back(c);
      }
    });
  }

  int64_t band_multiple() const override { return band_rows_; }

  void Write(int64_t first, int64_t rows, const RowSource& source) override {
    Guarded([&] {
      uint8_t* band = GrownTo(band_, size_t(std::min(band_rows_, rows)) * header_.RowBytes());
      for (int64_t top = first; top < first + rows; top += band_rows_) {
        const int64_t count = std::min(band_rows_, first + rows - top);
        source.Give(top, count, band, header_.RowBytes());
        for (size_t i = 0; i < size_t(count) * size_t(header_.width) && !narrowed_.empty(); ++i)
          for (const size_t c : narrowed_) {
            float* sample = reinterpret_cast<float*>(band + i * header_.PixelBytes()) + c;
            const Imath::half narrow(*sample);
            std::memcpy(sample, &narrow, sizeof narrow);
          }
        out_->setFrameBuffer(BandBuffer(header_, types_, window_, top, count, band));
        out_->writePixels(static_cast<int>(count));
      }
    });
  }

  void Finish() override {
    Guarded([&] { out_.reset(); });
  }

 private:
  // Runs `step`, turning OpenEXR's exceptions into the file's failure.
  template <typename Step>
  void Guarded(Step&& step) {
    try {
      step();
    } catch (const ToolError&) {
      throw;
    } catch (const std::exception& e) {
      if (!file_.failed()) file_.SetFailure(e.what());
      throw ToolError(QuotedName(file_.path()) + ": cannot write: " + file_.failure());
    }
  }

  const FileHeader& header_;
  OutputFile& file_;
  OutputStream stream_;
  std::unique_ptr<Imf::OutputFile> out_;
  Imath::Box2i window_;
  int64_t band_rows_ = 1;
  std::vector<uint8_t> band_;  // the samples of the band being written, kept between calls
  std::vector<Imf::PixelType> types_;
  std::vector<size_t> narrowed_;
};

}  // namespace

extern const Codec kExrCodec{"OpenEXR",   ".exr", IsExr, OpenExr, WritableExr,
                             WriteAsOneBand<ExrWriter>, WriterOfBands<ExrWriter>};

}  // namespace qz::io
