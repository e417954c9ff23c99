// TIFF through libtiff: strips or tiles, contiguous or planar, 8- and 16-bit integer, half and
// float samples, grey or RGB with alpha as an extra sample, and 1- to 8-bit grey or palette
// samples read as 8-bit; written as deflate strips.
#include <libdeflate.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/ThreadPool.h"
#include "Codec.h"
#include "TwoLevel.h"

namespace qz::io {

namespace {

// What a TIFF carries that a TIFF writer gives back: how alpha was marked, and the descriptive
// tags. The ICC profile travels in FileHeader, for every format.
struct TiffHeader final : CodecHeader {
  uint16_t alpha_kind =
      EXTRASAMPLE_UNASSALPHA;  // EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA or _UNSPECIFIED
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool has_resolution = false;
  float x_resolution = 0, y_resolution = 0;
  uint16_t resolution_unit = RESUNIT_INCH;
  std::optional<std::array<uint16_t, 2>> page_number;  // PageNumber: the page, and the count
  std::vector<std::pair<uint32_t, std::string>> texts;  // ASCII tags: description, artist...
  std::vector<uint8_t> xmp;
  // The colour tags of fixed length (chromaticities, white point, YCbCr coefficients, reference
  // black and white), each with its values.
  std::vector<std::pair<uint32_t, std::vector<float>>> colours;
  // TransferFunction: one table, or one per colour, of 2^transfer_bits entries; written back only
  // at that bit depth, which the tables are for.
  std::vector<std::vector<uint16_t>> transfer;
  uint16_t transfer_bits = 0;
};

constexpr uint32_t kTextTags[] = {
    TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
    TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
    TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

struct ColourTag {
  uint32_t tag;
  size_t count;  // libtiff's fixed count of floats for the tag
};
constexpr ColourTag kColourTags[] = {{TIFFTAG_WHITEPOINT, 2},
                                     {TIFFTAG_PRIMARYCHROMATICITIES, 6},
                                     {TIFFTAG_YCBCRCOEFFICIENTS, 3},
                                     {TIFFTAG_REFERENCEBLACKWHITE, 6}};

// libtiff's first error for one open file. Warnings are dropped and errors kept, so that the
// library never prints; the messages' formats are libtiff's own, and the file name that some of
// them start with is dropped, since the tool's message names the file already.
struct TiffMessages {
  std::string first_error;

  static int OnError(TIFF* tif, void* self, const char*, const char* format, va_list args) {
    auto& messages = *static_cast<TiffMessages*>(self);
    if (messages.first_error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      messages.first_error = text;
      const std::string name = std::string(tif ? TIFFFileName(tif) : "") + ": ";
      if (messages.first_error.rfind(name, 0) == 0) messages.first_error.erase(0, name.size());
    }
    return 1;
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF on client procedures, with its messages going to `messages`.
TiffHandle OpenClient(const char* name, const char* mode, void* client, TIFFReadWriteProc read,
                      TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                      TiffMessages& messages) {
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffMessages::OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffMessages::OnWarning, &messages);
  const auto close = [](thandle_t) { return 0; };  // the file belongs to the image layer
  const auto map = [](thandle_t, void**, toff_t*) { return 0; };
  const auto unmap = [](thandle_t, void*, toff_t) {};
  return TiffHandle(TIFFClientOpenExt(name, mode, client, read, write, seek, close, size, map,
                                      unmap, options.get()));
}

// A new position for libtiff's seek procedure; `end` is the file's size.
toff_t SeekedTo(uint64_t position, uint64_t end, toff_t offset, int whence) {
  switch (whence) {
    case SEEK_CUR: return position + offset;
    case SEEK_END: return end + offset;
    default: return offset;
  }
}

// The input as libtiff reads it, by position, never throwing through the library.
struct InputHandle {
  InputFile& file;
  uint64_t position = 0;

  static tmsize_t Read(thandle_t self, void* data, tmsize_t bytes) {
    auto& in = *static_cast<InputHandle*>(self);
    tmsize_t done = 0;
    while (done < bytes) {
      const ssize_t n = pread(in.file.fd(), static_cast<uint8_t*>(data) + done,
                              static_cast<size_t>(bytes - done), static_cast<off_t>(in.position));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
      in.position += static_cast<uint64_t>(n);
    }
    return done;
  }
  static tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t Seek(thandle_t self, toff_t offset, int whence) {
    auto& in = *static_cast<InputHandle*>(self);
    return in.position = SeekedTo(in.position, in.file.size(), offset, whence);
  }
  static toff_t Size(thandle_t self) { return static_cast<InputHandle*>(self)->file.size(); }
};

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

template <typename T>
T Field(TIFF* tif, uint32_t tag, T fallback) {
  T value = fallback;
  return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// The sample type of `bits` bits of `format`, or false for one the image layer does not carry.
bool SampleTypeOf(uint16_t bits, uint16_t format, SampleType& type) {
  if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) {
    type = bits == 8 ? SampleType::kU8 : SampleType::kU16;
  } else if (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32)) {
    type = bits == 16 ? SampleType::kHalf : SampleType::kFloat;
  } else {
    return false;
  }
  return true;
}

// Runs work(worker, i) for every i below `count` on up to `threads` threads, each with its own
// worker number below `threads`; rethrows the first exception once all have stopped.
template <typename Work>
void ForEachChunk(size_t count, size_t threads, Work&& work) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::exception_ptr error;
  const auto run = [&](size_t worker) {
    try {
      for (size_t i; (i = next++) < count;) work(worker, i);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
      next = count;
    }
  };
  {
    std::vector<std::jthread> helpers;
    // As many helpers as the system starts; the calling thread alone does all if none.
    qz::support::StartThreads(helpers, static_cast<int>(std::min(threads, count)) - 1,
                           [&](int t) { run(static_cast<size_t>(t) + 1); });
    run(0);
  }
  if (error) std::rethrow_exception(error);
}

// One thread's libtiff handle on the input, on the page being read, with its chunk buffer.
struct TiffDecoder {
  explicit TiffDecoder(InputFile& file) : input{file} {}
  InputHandle input;
  TiffMessages messages;
  TiffHandle tif;
  std::vector<uint8_t> chunk;
};

std::unique_ptr<TiffDecoder> OpenDecoder(InputFile& file, int subimage, int subimages) {
  auto decoder = std::make_unique<TiffDecoder>(file);
  decoder->tif =
      OpenClient(file.path().c_str(), "rm", &decoder->input, InputHandle::Read,
                 InputHandle::NoWrite, InputHandle::Seek, InputHandle::Size, decoder->messages);
  if (!decoder->tif) file.Fail("cannot read it as TIFF: " + decoder->messages.first_error);
  TIFF* tif = decoder->tif.get();
  if (subimage > 0 && subimage < subimages && !TIFFSetDirectory(tif, tdir_t(subimage)))
    file.Fail("cannot read its page " + std::to_string(subimage) + ": " +
              decoder->messages.first_error);
  // JPEG-compressed YCbCr decodes to RGB when libtiff is asked to.
  if (Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_YCBCR &&
      Field<uint16_t>(tif, TIFFTAG_COMPRESSION, 0) == COMPRESSION_JPEG)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  return decoder;
}

class TiffReader final : public FrameReader {
 public:
  TiffReader(InputFile& file, int subimage) : file_(file), subimage_(subimage) {
    decoders_.push_back(OpenDecoder(file, 0, 1));
    header_.subimages = static_cast<int>(
        std::min<tdir_t>(TIFFNumberOfDirectories(decoders_[0]->tif.get()), 1 << 20));
    if (subimage > 0 && subimage < header_.subimages)
      decoders_[0] = OpenDecoder(file, subimage, header_.subimages);
    ReadHeader();
  }

  void Read(RowSink& sink) override { ReadRows(header_.height, sink); }

  bool ReadsInBands() const override { return true; }

  // Chunks are decoded on the frame's threads, each thread with its own handle, a band at a time.
  // A chunk that holds rows on both sides of where a call ends is decoded again by the next.
  void ReadRows(int64_t count, RowSink& sink) override {
    const int64_t last = std::min(header_.height, next_row_ + count);
    const size_t row_bytes = header_.RowBytes();
    const int64_t chunk_rows = std::min<int64_t>(chunk_height_, header_.height);
    // Bands of whole chunks and about 8 MiB, so that the threads have chunks to share out.
    const int64_t band_rows = std::min<int64_t>(
        header_.height,
        chunk_rows *
            std::max<int64_t>(1, int64_t{8 << 20} / int64_t(size_t(chunk_rows) * row_bytes)));
    std::vector<uint8_t> band(static_cast<size_t>(band_rows) * row_bytes);
    struct Chunk {
      int64_t x, y;
      uint16_t plane;
    };
    std::vector<Chunk> chunks;
    const size_t per_band = size_t((band_rows + chunk_rows - 1) / chunk_rows) * planes_ *
                            size_t((header_.width + chunk_width_ - 1) / chunk_width_);
    const size_t threads =
        std::min<size_t>(size_t(std::max(1, sink.threads())), per_band);
    while (decoders_.size() < threads)
      decoders_.push_back(OpenDecoder(file_, subimage_, header_.subimages));

    const int64_t chunks_end =
        std::min(header_.height, (last + chunk_rows - 1) / chunk_rows * chunk_rows);
    for (int64_t from = next_row_; from < last;) {
      const int64_t top = from - from % chunk_rows;  // the first row of the chunk holding `from`
      const int64_t rows = std::min(band_rows, chunks_end - top);
      chunks.clear();
      for (int64_t y = top; y < top + rows; y += chunk_rows)
        for (uint16_t plane = 0; plane < planes_; ++plane)
          for (int64_t x = 0; x < header_.width; x += chunk_width_) chunks.push_back({x, y, plane});
      ForEachChunk(chunks.size(), threads, [&](size_t worker, size_t i) {
        const Chunk& c = chunks[i];
        Decode(*decoders_[worker], c.x, c.y, c.plane, band.data() + size_t(c.y - top) * row_bytes);
      });
      const int64_t end = std::min(top + rows, last);
      sink.Take(from, end - from, band.data() + size_t(from - top) * row_bytes, row_bytes);
      from = end;
    }
    next_row_ = last;
  }

 private:
  // Decodes the chunk at (x, y) of `plane` into the band rows that start at `at`: contiguous
  // strips straight there, tiles and planes through the decoder's chunk buffer.
  void Decode(TiffDecoder& decoder, int64_t x, int64_t y, uint16_t plane, uint8_t* at) const {
    TIFF* tif = decoder.tif.get();
    const size_t row_bytes = header_.RowBytes();
    const size_t sample_bytes = SampleBytes(header_.type);
    const size_t chunk_pixel = planes_ == 1 ? header_.PixelBytes() : sample_bytes;
    const int64_t height = std::min(chunk_height_, header_.height - y);
    const bool direct = !tiled_ && planes_ == 1 && packed_bits_ == 0;
    if (!direct) decoder.chunk.resize(chunk_bytes_);
    tmsize_t wanted, got;
    if (tiled_) {
      wanted = tmsize_t(chunk_bytes_);
      got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, uint32_t(x), uint32_t(y), 0, plane),
                                decoder.chunk.data(), wanted);
    } else {
      wanted = tmsize_t(size_t(height) * ChunkStride());
      got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, uint32_t(y), plane),
                                 direct ? at : decoder.chunk.data(), wanted);
    }
    if (got != wanted)
      Fail(decoder.messages.first_error.empty()
               ? "its data ends before row " + std::to_string(y) + " is complete"
               : "cannot read its pixels: " + decoder.messages.first_error);
    if (direct) return;
    // Scatter the chunk into the band: its columns, and its plane's sample.
    const int64_t columns = std::min(chunk_width_, header_.width - x);
    const size_t chunk_stride = ChunkStride();
    for (int64_t r = 0; r < height; ++r) {
      const uint8_t* from = decoder.chunk.data() + size_t(r) * chunk_stride;
      uint8_t* to = at + size_t(r) * row_bytes + size_t(x) * header_.PixelBytes();
      if (packed_bits_ != 0) {
        Unpack(from, columns, to);
        continue;
      }
      if (planes_ == 1) {
        std::memcpy(to, from, size_t(columns) * chunk_pixel);
        continue;
      }
      to += plane * sample_bytes;
      for (int64_t c = 0; c < columns; ++c, from += sample_bytes, to += header_.PixelBytes())
        std::memcpy(to, from, sample_bytes);
    }
  }

  [[noreturn]] void Fail(const std::string& reason) const { file_.Fail(reason); }

  // Bytes from one row of a chunk to the next: packed rows end on a byte.
  size_t ChunkStride() const {
    if (packed_bits_ != 0) return (size_t(chunk_width_) * packed_bits_ + 7) / 8;
    return size_t(chunk_width_) * (planes_ == 1 ? header_.PixelBytes() : SampleBytes(header_.type));
  }

  void ReadHeader() {
    TIFF* tif = decoders_[0]->tif.get();
    header_.width = Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    header_.height = Field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    const auto bits = Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto format = Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const auto samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    auto photometric = Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (photometric == PHOTOMETRIC_YCBCR &&
        Field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == COMPRESSION_JPEG)
      photometric = PHOTOMETRIC_RGB;  // as OpenDecoder asked libtiff to decode it
    if (IsPacked(bits, format, samples, photometric)) {
      ReadPackedLevels(tif, bits, photometric);
    } else {
      if (!SampleTypeOf(bits, format, header_.type))
        Fail("has " + std::to_string(bits) + "-bit " +
             (format == SAMPLEFORMAT_IEEEFP ? "float "
              : format == SAMPLEFORMAT_INT  ? "signed "
                                            : "") +
             "samples; qz-threshold reads 8- and 16-bit unsigned, half and float TIFF samples, "
             "and 1-, 2- and 4-bit grey or palette ones");
      if (photometric == PHOTOMETRIC_PALETTE)
        Fail("has a palette of " + std::to_string(bits) + "-bit indices, " +
             std::to_string(samples) + " a pixel; qz-threshold reads one index a pixel, of 1, 2, "
             "4 or 8 bits");
      if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB)
        Fail("has photometric interpretation " + std::to_string(photometric) +
             "; qz-threshold reads grey (1), RGB (2) and palette (3) TIFF files");
      header_.channels = photometric == PHOTOMETRIC_RGB ? std::vector<std::string>{"R", "G", "B"}
                                                        : std::vector<std::string>{"Y"};
    }
    if (packed_bits_ == 0 && samples < header_.channels.size())
      Fail("has " + std::to_string(samples) + " samples per pixel, too few for its colours");

    auto codec = std::make_shared<TiffHeader>();
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // The first extra sample is alpha, however it is marked; any further ones are named by
    // number, so that the image layer names them when it refuses the file.
    for (uint16_t i = 0; header_.channels.size() < samples; ++i) {
      if (i == 0) {
        header_.channels.push_back("A");
        codec->alpha_kind = i < extra_count ? extra[i] : EXTRASAMPLE_UNSPECIFIED;
      } else {
        header_.channels.push_back("extra sample " + std::to_string(i + 1));
      }
    }

    planes_ =
        Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE
            ? samples
            : 1;
    tiled_ = TIFFIsTiled(tif) != 0;
    if (tiled_) {
      chunk_width_ = Field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
      chunk_height_ = Field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
      chunk_bytes_ = static_cast<size_t>(TIFFTileSize64(tif));
    } else {
      chunk_width_ = header_.width;
      chunk_height_ = Field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, 0);
      chunk_bytes_ = static_cast<size_t>(TIFFStripSize64(tif));
    }
    // A chunk is decoded whole: one larger than the frame's bytes (or 16 MiB for a tiny frame)
    // would cost memory that no pixel needs.
    const uint64_t frame_bytes =
        uint64_t(header_.width) * uint64_t(header_.height) * header_.PixelBytes();
    if (chunk_width_ <= 0 || chunk_height_ <= 0 || chunk_bytes_ == 0 ||
        chunk_bytes_ > std::max<uint64_t>(frame_bytes * 2, 16 << 20))
      Fail(std::string("has inconsistent ") + (tiled_ ? "tiles" : "strips") + " of " +
           std::to_string(chunk_width_) + "x" + std::to_string(chunk_height_) + " pixels");

    uint32_t icc_bytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_bytes, &icc) == 1 && icc != nullptr)
      header_.icc_profile.assign(static_cast<uint8_t*>(icc),
                                 static_cast<uint8_t*>(icc) + icc_bytes);
    uint32_t xmp_bytes = 0;
    void* xmp = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmp_bytes, &xmp) == 1 && xmp != nullptr)
      codec->xmp.assign(static_cast<uint8_t*>(xmp), static_cast<uint8_t*>(xmp) + xmp_bytes);
    for (const uint32_t tag : kTextTags) {
      const char* text = nullptr;
      if (TIFFGetField(tif, tag, &text) == 1 && text != nullptr)
        codec->texts.emplace_back(tag, text);
    }
    codec->orientation = Field<uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    codec->has_resolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &codec->x_resolution) == 1 &&
                            TIFFGetField(tif, TIFFTAG_YRESOLUTION, &codec->y_resolution) == 1;
    codec->resolution_unit = Field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages) == 1)
      codec->page_number = {page, pages};
    ReadColourTags(tif, *codec, bits);
    header_.codec = std::move(codec);
  }

  // Whether the samples are levels packed below 8 bits, or indices into a palette, which the
  // reader widens to 8-bit grey or RGB: one sample a pixel, unsigned.
  static bool IsPacked(uint16_t bits, uint16_t format, uint16_t samples, uint16_t photometric) {
    if (samples != 1 || format != SAMPLEFORMAT_UINT) return false;
    const bool few = bits == 1 || bits == 2 || bits == 4;
    return (photometric == PHOTOMETRIC_PALETTE && (few || bits == 8)) ||
           (photometric == PHOTOMETRIC_MINISWHITE && (few || bits == 8)) ||
           (photometric == PHOTOMETRIC_MINISBLACK && few);
  }

  // The 8-bit value of each of the 2^bits codes: the palette's colours (the high byte of 16-bit
  // entries, as libtiff's own RGBA reader takes it; a palette whose entries all fit 8 bits, as
  // some writers store them, taken as it is),
  // or grey levels spread over 0..255, white at 0 when the file says so.
  void ReadPackedLevels(TIFF* tif, uint16_t bits, uint16_t photometric) {
    packed_bits_ = bits;
    header_.type = SampleType::kU8;
    const size_t codes = size_t{1} << bits;
    levels_.assign(codes * 3, 0);
    if (photometric != PHOTOMETRIC_PALETTE) {
      header_.channels = {"Y"};
      for (size_t v = 0; v < codes; ++v) {
        const auto level = static_cast<uint8_t>(v * 255 / (codes - 1));
        levels_[v] = photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level;
      }
      return;
    }
    header_.channels = {"R", "G", "B"};
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
      Fail("is a palette TIFF without a colour map");
    const uint16_t* maps[] = {red, green, blue};
    bool eight_bit = true;
    for (const uint16_t* map : maps)
      eight_bit = eight_bit && std::all_of(map, map + codes, [](uint16_t v) { return v < 256; });
    for (size_t v = 0; v < codes; ++v)
      for (size_t c = 0; c < 3; ++c)
        levels_[v * 3 + c] = static_cast<uint8_t>(eight_bit ? maps[c][v] : maps[c][v] >> 8);
  }

  // Widens one row of `columns` packed codes (most significant bits first) into 8-bit samples.
  void Unpack(const uint8_t* codes, int64_t columns, uint8_t* to) const {
    const size_t channels = header_.channels.size();
    const unsigned bits = packed_bits_, mask = (1u << bits) - 1;
    for (int64_t x = 0; x < columns; ++x, to += channels) {
      const size_t bit = size_t(x) * bits;
      const unsigned code = (codes[bit / 8] >> (8 - bits - bit % 8)) & mask;
      std::memcpy(to, &levels_[code * (channels == 3 ? 3 : 1)], channels);
    }
  }

  static void ReadColourTags(TIFF* tif, TiffHeader& codec, uint16_t bits) {
    for (const ColourTag& colour : kColourTags) {
      float* values = nullptr;
      if (TIFFGetField(tif, colour.tag, &values) == 1 && values != nullptr)
        codec.colours.emplace_back(colour.tag, std::vector<float>(values, values + colour.count));
    }
    uint16_t* tables[3] = {};
    if (bits > 16 ||
        TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &tables[0], &tables[1], &tables[2]) != 1)
      return;
    const size_t entries = size_t{1} << bits;
    codec.transfer_bits = bits;
    for (const uint16_t* table : tables)
      if (table != nullptr) codec.transfer.emplace_back(table, table + entries);
  }

  InputFile& file_;
  int subimage_;
  int64_t next_row_ = 0;  // the next row ReadRows reads
  std::vector<std::unique_ptr<TiffDecoder>> decoders_;  // the first reads the header
  uint16_t planes_ = 1;  // 1 for contiguous samples, else the samples per pixel
  bool tiled_ = false;
  int64_t chunk_width_ = 0, chunk_height_ = 0;  // a tile's or strip's pixels
  size_t chunk_bytes_ = 0;
  uint16_t packed_bits_ = 0;     // bits of a packed or palette code; 0 for samples as stored
  std::vector<uint8_t> levels_;  // packed codes' 8-bit values, three a code for a palette
};

std::unique_ptr<FrameReader> OpenTiff(InputFile& file, int subimage) {
  return std::make_unique<TiffReader>(file, subimage);
}

bool IsTiff(const uint8_t* head, size_t bytes) {
  static constexpr uint8_t kSignatures[][4] = {
      {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  return bytes >= 4 && std::any_of(std::begin(kSignatures), std::end(kSignatures),
                                   [&](const uint8_t* s) { return std::memcmp(head, s, 4) == 0; });
}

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

// How strips are encoded. Floats keep their bits: libtiff's floating-point predictor is for the
// smallest files.
struct StripEncoding {
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  int level = 8;  // libdeflate's, 1 to 12
  uint16_t predictor = PREDICTOR_NONE;
  // The level of a strip that is not two-level (TwoLevelCheck); 0: `level` for every strip. Set,
  // a file whose first strip is two-level takes the predictor that deflates that strip smaller.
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
    case Compression::kFast: return {COMPRESSION_ADOBE_DEFLATE, 1, PREDICTOR_NONE};
    case Compression::kSmall:
      return {COMPRESSION_ADOBE_DEFLATE, 9,
              is_float ? uint16_t{PREDICTOR_FLOATINGPOINT} : uint16_t{PREDICTOR_HORIZONTAL}};
    case Compression::kAuto: break;
  }
  // Thresholded strips take level 6, with the predictor or without as the first strip deflates
  // smaller (SmallerPredictor): a 4K 16-bit photograph with grain 6% larger than level 8 with the
  // predictor made it, in a quarter of the deflate's time. A blended or copied frame keeps the
  // predictor, 8% smaller with it, and costs several times more at level 6 than at 1, for a file
  // a few percent smaller: its strips take level 1.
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
      if (encoding.other_level != 0) add(other_compressors_, encoding.other_level);
    }
    capacity_ = libdeflate_zlib_compress_bound(compressors_[0].get(), strip_bytes);
    if (!other_compressors_.empty())
      capacity_ = std::max(
          capacity_, libdeflate_zlib_compress_bound(other_compressors_[0].get(), strip_bytes));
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
      const bool other = !other_compressors_.empty() && !StartsTwoLevel(header_, strip, bytes);
      if (encoding_.predictor == PREDICTOR_HORIZONTAL) Predict(header_, strip, bytes);
      sizes_[i] =
          libdeflate_zlib_compress((other ? other_compressors_ : compressors_)[worker].get(),
                                   strip, bytes, buffers_[i].get(), capacity_);
      if (sizes_[i] == 0) throw ToolError("libdeflate: a strip did not fit its compression bound");
    });
  }

  void set_predictor(uint16_t predictor) { encoding_.predictor = predictor; }

  const uint8_t* StripData(size_t i) const {
    return compressors_.empty() ? band_ + i * size_t(strip_rows_) * header_.RowBytes()
                                : buffers_[i].get();
  }
  size_t StripSize(size_t i) const { return compressors_.empty() ? StripBytes(i) : sizes_[i]; }

 private:
  size_t StripBytes(size_t i) const {
    return size_t(std::min<int64_t>(strip_rows_, rows_ - int64_t(i) * strip_rows_)) *
           header_.RowBytes();
  }

  const FileHeader& header_;
  StripEncoding encoding_;
  size_t threads_;
  std::vector<Compressor> compressors_, other_compressors_;  // one of each level per thread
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
    std::vector<uint8_t> band(size_t(std::min(band_rows_, rows)) * row_bytes);
    for (int64_t top = first; top < first + rows; top += band_rows_) {
      const int64_t count = std::min(band_rows_, first + rows - top);
      source.Give(top, count, band.data(), row_bytes);
      if (!tags_set_) {
        // The predictor is the file's: under `auto`, for integer samples, chosen by the first
        // strip when it is two-level, as each strip's level is chosen.
        const size_t strip_bytes = size_t(std::min(strip_rows_, count)) * row_bytes;
        if (encoding_.other_level != 0 && encoding_.predictor == PREDICTOR_HORIZONTAL &&
            StartsTwoLevel(header_, band.data(), strip_bytes))
          encoding_.predictor =
              SmallerPredictor(header_, band.data(), strip_bytes, encoding_.level);
        if (!by_libtiff_) encoder_.set_predictor(encoding_.predictor);
        WriteTags();
      }
      encoder_.Encode(band.data(), count, strip_rows_);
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
    throw ToolError(file_.path() + ": cannot write: " + file_.failure());
  }

  const FileHeader& header_;
  OutputFile& file_;
  TiffMessages messages_;
  TiffHandle tif_;
  StripEncoding encoding_;
  int64_t strip_rows_, band_rows_;
  bool by_libtiff_;
  StripEncoder encoder_;
  bool tags_set_ = false;  // before the first strip, once its predictor is chosen
};

}  // namespace

extern const Codec kTiffCodec{"TIFF",       ".tif .tiff", IsTiff, OpenTiff,
                              WritableTiff, WriteAsOneBand<TiffWriter>, WriterOfBands<TiffWriter>};

}  // namespace qz::io
