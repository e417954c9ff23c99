// TIFF through libtiff: strips or tiles, contiguous or planar, 8- and 16-bit integer, half and
// float samples, grey or RGB with alpha as an extra sample; written as deflate strips.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Codec.h"

namespace imageio {

namespace {

// What a TIFF carries that a TIFF writer gives back: how alpha was marked, and the descriptive
// tags. The ICC profile travels in FileHeader, for every format.
struct TiffHeader final : CodecHeader {
  // Set from the file by ReadHeader. The defaults here are what SetTags writes when the frame did
  // not come from a TIFF.
  uint16_t alpha_kind = EXTRASAMPLE_UNASSALPHA;  // EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA or _UNSPECIFIED
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool has_resolution = false;
  float x_resolution = 0, y_resolution = 0;
  uint16_t resolution_unit = RESUNIT_INCH;
  std::vector<std::pair<uint32_t, std::string>> texts;  // ASCII tags: description, artist...
  std::vector<uint8_t> xmp;
};

// Each of these tags holds one string, read into a `const char*` by ReadHeader and written from
// one by SetTags. A tag with another value type cannot join the list, because libtiff's variadic
// calls would misread the argument.
constexpr uint32_t kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                  TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
                                  TIFFTAG_DATETIME,     TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,
                                  TIFFTAG_COPYRIGHT};

// libtiff's first error for one open file. Warnings are dropped and errors kept, so that the
// library never prints; the messages' formats are libtiff's own.
struct TiffMessages {
  // Empty until an error arrives, which callers use to tell a libtiff error from plain short data.
  // libtiff holds a pointer to this object, so it must outlive the TIFF handle.
  std::string first_error;

  // Later errors are usually consequences of the first, so only the first is kept, cut to 511
  // characters. Returning 1 tells libtiff the message is handled, which keeps it from the global
  // handler that prints.
  static int OnError(TIFF*, void* self, const char*, const char* format, va_list args) {
    auto& messages = *static_cast<TiffMessages*>(self);
    if (messages.first_error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      messages.first_error = text;
    }
    return 1;
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

// unique_ptr skips the deleter for a null handle, so a failed open needs no special case.
// TIFFClose returns nothing, so errors met while closing cannot be seen through it.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF on client procedures, with its messages going to `messages`.
TiffHandle OpenTiff(const char* name, const char* mode, void* client, TIFFReadWriteProc read,
                    TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                    TiffMessages& messages) {
  // The options are needed only during the open call; the handle keeps its own copy of the
  // handlers and of the `messages` pointer.
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
      TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffMessages::OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffMessages::OnWarning, &messages);
  const auto close = [](thandle_t) { return 0; };  // the file belongs to the image layer
  // Returning 0 says that mapping is not available, so libtiff goes through the read procedure
  // instead.
  const auto map = [](thandle_t, void**, toff_t*) { return 0; };
  const auto unmap = [](thandle_t, void*, toff_t) {};
  return TiffHandle(TIFFClientOpenExt(name, mode, client, read, write, seek, close, size, map,
                                      unmap, options.get()));
}

// A new position for libtiff's seek procedure; `end` is the file's size.
toff_t SeekedTo(uint64_t position, uint64_t end, toff_t offset, int whence) {
  // `offset` is unsigned, so a backward seek arrives as a huge number and the sum wraps to the
  // right place: position 100 with offset -8 (2^64 - 8) gives 92. SEEK_SET falls into the default.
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

  // Loops because pread may return less than asked. An interrupted call is retried, an error gives
  // -1, and the end of the file gives the short count, which libtiff treats as missing data.
  // Calling pread here, not InputFile's own reads, is what keeps exceptions out of the library; it
  // also leaves the descriptor's offset alone.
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
  // A position past the end is accepted here; the next Read then returns 0 bytes.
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
    // The test before the subtraction keeps it from wrapping when the position lies beyond the
    // end. With 1000 bytes written and the position at 900, a request for 200 is cut to 100.
    const uint64_t available = out.Size() > out.Tell() ? out.Size() - out.Tell() : 0;
    const auto n = static_cast<tmsize_t>(std::min<uint64_t>(available, uint64_t(bytes)));
    // The position is advanced by hand, since libtiff expects a read to move it. This counts on
    // ReadAt leaving Tell unchanged.
    if (!out.ReadAt(out.Tell(), data, size_t(n)) || !out.Seek(out.Tell() + uint64_t(n))) return -1;
    return n;
  }
  // All or nothing: libtiff sees either the full count or -1, and the reason stays in the
  // OutputFile, where `check` in WriteTiff finds it.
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

// T must be exactly the type libtiff stores for the tag, uint16_t or uint32_t, because the
// variadic call writes through the pointer unchecked. Where the file lacks a tag, libtiff's own
// default comes first, and `fallback` serves only when it has none.
template <typename T>
T Field(TIFF* tif, uint32_t tag, T fallback) {
  T value = fallback;
  return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// The sample type of `bits` bits of `format`, or false for one the image layer does not carry.
bool SampleTypeOf(uint16_t bits, uint16_t format, SampleType& type) {
  // `type` is left untouched when the result is false. 16 bits mean kU16 or kHalf depending on
  // `format`, so both values are needed.
  if (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) {
    type = bits == 8 ? SampleType::kU8 : SampleType::kU16;
  } else if (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32)) {
    type = bits == 16 ? SampleType::kHalf : SampleType::kFloat;
  } else {
    return false;
  }
  return true;
}

// The constructor opens the file, selects the page and lets ReadHeader check the layout; Read then
// relies on those checks for its buffer sizes and divisions. Both report problems through Fail,
// which names the file.
class TiffReader final : public FrameReader {
 public:
  TiffReader(InputFile& file, int subimage) : file_(file), input_{file} {
    tif_ = OpenTiff(file.path().c_str(), "rm", &input_, InputHandle::Read, InputHandle::NoWrite,
                    InputHandle::Seek, InputHandle::Size, messages_);
    if (!tif_) Fail("cannot read it as TIFF");
    // Counting follows the chain of directories in the file, and the count is capped at 1,048,576.
    // A `subimage` at or past the count skips TIFFSetDirectory, which leaves the first page
    // current.
    header_.subimages = static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tif_.get()), 1 << 20));
    if (subimage < header_.subimages && !TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(subimage)))
      Fail("cannot read its page " + std::to_string(subimage));
    ReadHeader();
  }

  void Read(RowSink& sink) override {
    TIFF* tif = tif_.get();
    const size_t row_bytes = header_.RowBytes();
    // A strip height may exceed the image, as with libtiff's default of 4294967295 for "one
    // strip", so it is cut to the frame. A tile keeps its full height, since its padding is
    // decoded too.
    const int64_t chunk_rows = tiled_ ? chunk_height_ : std::min<int64_t>(chunk_height_, header_.height);
    // Bands of whole chunks and about 4 MiB, so that the conversions have rows to share out.
    const int64_t band_rows = std::min<int64_t>(
        header_.height,
        chunk_rows * std::max<int64_t>(1, int64_t{4 << 20} / int64_t(chunk_rows * row_bytes)));
    // For 12,000-byte rows in strips of 16, a chunk is 192,000 bytes, 21 of them fit in 4 MiB, and
    // the band is 336 rows. A chunk above 4 MiB still gets a band of its own. A band is a multiple
    // of the chunk height or the whole frame, so no chunk straddles two bands.
    std::vector<uint8_t> band(static_cast<size_t>(band_rows) * row_bytes);
    // Contiguous strips decode straight into the band; tiles and planes go through one chunk.
    const bool direct = !tiled_ && planes_ == 1;
    std::vector<uint8_t> chunk(direct ? 0 : chunk_bytes_);
    const size_t sample_bytes = SampleBytes(header_.type);
    // With separate planes a chunk holds one sample per pixel, not a whole pixel.
    const size_t chunk_pixel = planes_ == 1 ? header_.PixelBytes() : sample_bytes;

    for (int64_t top = 0; top < header_.height; top += band_rows) {
      const int64_t rows = std::min(band_rows, header_.height - top);
      for (int64_t y = top; y < top + rows; y += chunk_rows) {
        const int64_t height = std::min(chunk_rows, header_.height - y);
        for (uint16_t plane = 0; plane < planes_; ++plane) {
          // A strip is as wide as the frame, so this loop runs once for strips.
          for (int64_t x = 0; x < header_.width; x += chunk_width_) {
            uint8_t* at = band.data() + size_t(y - top) * row_bytes;
            tmsize_t wanted, got;
            if (tiled_) {
              // libtiff returns edge tiles whole, padding included, so the full tile size is
              // expected even at the right and bottom borders.
              wanted = tmsize_t(chunk_bytes_);
              got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, uint32_t(x), uint32_t(y), 0, plane),
                                        chunk.data(), wanted);
            } else {
              // The last strip may be short: 100 rows in strips of 16 leave 4 rows at y = 96, and
              // only those bytes are expected.
              wanted = tmsize_t(size_t(height) * header_.width * chunk_pixel);
              got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, uint32_t(y), plane),
                                         direct ? at : chunk.data(), wanted);
            }
            // libtiff returns -1 on an error and a smaller count for short data; a recorded
            // message tells the two apart. Bands before this one have already gone to the sink.
            if (got != wanted)
              Fail(messages_.first_error.empty()
                       ? "its data ends before row " + std::to_string(y) + " is complete"
                       : "cannot read its pixels: " + messages_.first_error);
            if (direct) continue;
            // Scatter the chunk into the band: its columns, and its plane's sample.
            const int64_t columns = std::min(chunk_width_, header_.width - x);
            const size_t chunk_stride = size_t(chunk_width_) * chunk_pixel;
            for (int64_t r = 0; r < height; ++r) {
              const uint8_t* from = chunk.data() + size_t(r) * chunk_stride;
              uint8_t* to = at + size_t(r) * row_bytes + size_t(x) * header_.PixelBytes();
              if (planes_ == 1) {
                std::memcpy(to, from, size_t(columns) * chunk_pixel);
                continue;
              }
              // Interleaves one plane: for 16-bit RGB, plane 2 starts 4 bytes into the pixel and
              // steps 6 bytes each time. Once the plane loop is done, each pixel of the band is
              // complete.
              to += plane * sample_bytes;
              for (int64_t c = 0; c < columns; ++c, from += sample_bytes, to += header_.PixelBytes())
                std::memcpy(to, from, sample_bytes);
            }
          }
        }
      }
      // The next round overwrites `band`, so these rows are valid only until then.
      sink.Take(top, rows, band.data(), row_bytes);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const { file_.Fail(reason); }

  void ReadHeader() {
    TIFF* tif = tif_.get();
    header_.width = Field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    header_.height = Field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    // The fallbacks follow TIFF's defaults: a file without this tag has 1-bit samples and is
    // refused just below.
    const auto bits = Field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto format = Field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    if (!SampleTypeOf(bits, format, header_.type))
      Fail("has " + std::to_string(bits) + "-bit " +
           (format == SAMPLEFORMAT_IEEEFP ? "float" : format == SAMPLEFORMAT_INT ? "signed" : "") +
           " samples; qz-threshold reads 8- and 16-bit unsigned, half and float TIFF samples");
    const auto samples = Field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The JPEG colour mode has to be set before the strip or tile size is asked for further down,
    // because libtiff then computes that size for full RGB pixels, not for subsampled YCbCr.
    auto photometric = Field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // JPEG-compressed YCbCr decodes to RGB when libtiff is asked to.
    if (photometric == PHOTOMETRIC_YCBCR &&
        Field<uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == COMPRESSION_JPEG &&
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1)
      photometric = PHOTOMETRIC_RGB;
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB)
      Fail("has photometric interpretation " + std::to_string(photometric) +
           "; qz-threshold reads grey (1) and RGB (2) TIFF files");
    header_.channels = photometric == PHOTOMETRIC_RGB
                           ? std::vector<std::string>{"R", "G", "B"}
                           : std::vector<std::string>{"Y"};
    // Guarantees that the loop below only has to add names. Five samples with RGB become R, G, B,
    // A and "extra sample 2".
    if (samples < header_.channels.size())
      Fail("has " + std::to_string(samples) + " samples per pixel, too few for its colours");

    auto codec = std::make_shared<TiffHeader>();
    // Stays 0 when the tag is absent, and the alpha is then marked as unspecified. The `extra`
    // array belongs to libtiff. This count is 16-bit, unlike the 32-bit ones of the ICC and XMP
    // tags below.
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

    // A file with separate planes but one sample per pixel also gets 1, and so takes the direct
    // path in Read.
    planes_ = Field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE
                  ? samples
                  : 1;
    tiled_ = TIFFIsTiled(tif) != 0;
    if (tiled_) {
      chunk_width_ = Field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
      chunk_height_ = Field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
      chunk_bytes_ = static_cast<size_t>(TIFFTileSize64(tif));
    } else {
      // Treating a strip as a chunk of full width lets Read use the same loops for strips and
      // tiles.
      chunk_width_ = header_.width;
      chunk_height_ = Field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, 0);
      chunk_bytes_ = static_cast<size_t>(TIFFStripSize64(tif));
    }
    // A chunk is decoded whole: one larger than the frame's bytes (or 16 MiB for a tiny frame)
    // would cost memory that no pixel needs.
    const uint64_t frame_bytes = uint64_t(header_.width) * uint64_t(header_.height) * header_.PixelBytes();
    // Zero sizes would stall or divide by zero in Read. Twice the frame's bytes leaves room for
    // tile padding: a 4000x3000 8-bit RGB frame allows chunks up to 72,000,000 bytes, while a
    // 100x100 one gets the 16 MiB floor.
    if (chunk_width_ <= 0 || chunk_height_ <= 0 || chunk_bytes_ == 0 ||
        chunk_bytes_ > std::max<uint64_t>(frame_bytes * 2, 16 << 20))
      Fail(std::string("has inconsistent ") + (tiled_ ? "tiles" : "strips") + " of " +
           std::to_string(chunk_width_) + "x" + std::to_string(chunk_height_) + " pixels");

    // libtiff owns the buffers these calls return, so the profile, the XMP and the texts are
    // copied; the header can be kept after the reader has closed the file.
    uint32_t icc_bytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_bytes, &icc) == 1 && icc != nullptr)
      header_.icc_profile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_bytes);
    uint32_t xmp_bytes = 0;
    void* xmp = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmp_bytes, &xmp) == 1 && xmp != nullptr)
      codec->xmp.assign(static_cast<uint8_t*>(xmp), static_cast<uint8_t*>(xmp) + xmp_bytes);
    for (const uint32_t tag : kTextTags) {
      const char* text = nullptr;
      if (TIFFGetField(tif, tag, &text) == 1 && text != nullptr) codec->texts.emplace_back(tag, text);
    }
    codec->orientation = Field<uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Both values must be present; with only one, the flag stays false and SetTags writes no
    // resolution at all.
    codec->has_resolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &codec->x_resolution) == 1 &&
                            TIFFGetField(tif, TIFFTAG_YRESOLUTION, &codec->y_resolution) == 1;
    codec->resolution_unit = Field<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    header_.codec = std::move(codec);
  }

  InputFile& file_;
  // libtiff holds pointers to `input_` and `messages_`, so both are declared before `tif_`:
  // members are destroyed in reverse order, and the handle closes while they still exist.
  InputHandle input_;
  TiffMessages messages_;
  TiffHandle tif_;
  uint16_t planes_ = 1;  // 1 for contiguous samples, else the samples per pixel
  bool tiled_ = false;
  int64_t chunk_width_ = 0, chunk_height_ = 0;  // a tile's or strip's pixels
  size_t chunk_bytes_ = 0;
};

std::unique_ptr<FrameReader> OpenTiff(InputFile& file, int subimage) {
  return std::make_unique<TiffReader>(file, subimage);
}

// Little-endian (II) and big-endian (MM) files, with version 42 for classic TIFF and 43 for
// BigTIFF. The length is tested first, so a shorter head is not read past its end.
bool IsTiff(const uint8_t* head, size_t bytes) {
  static constexpr uint8_t kSignatures[][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42},
                                               {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  return bytes >= 4 && std::any_of(std::begin(kSignatures), std::end(kSignatures),
                                   [&](const uint8_t* s) { return std::memcmp(head, s, 4) == 0; });
}

// TIFF stores its colour samples first, then alpha.
FileHeader WritableTiff(const FileHeader& wanted) {
  // Everything but the channel list is kept as wanted. A, B, G, R becomes R, G, B, A; a list with
  // Y becomes Y, or Y and A. SetTags relies on this order when it looks at the first and last
  // channel.
  FileHeader header = wanted;
  const bool alpha = std::find(wanted.channels.begin(), wanted.channels.end(), "A") != wanted.channels.end();
  header.channels = std::find(wanted.channels.begin(), wanted.channels.end(), "Y") != wanted.channels.end()
                        ? std::vector<std::string>{"Y"}
                        : std::vector<std::string>{"R", "G", "B"};
  if (alpha) header.channels.push_back("A");
  return header;
}

// Must run before the first strip is written. The casts matter: TIFFSetField is variadic, so no
// argument is converted to the type its tag expects.
void SetTags(TIFF* tif, const FileHeader& header, Compression compression, uint32_t rows_per_strip) {
  // Null both when there is no codec header and when it came from another format; the defaults
  // then apply.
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
  // libtiff checks the number of extra samples against the samples per pixel, so that tag is set
  // first.
  if (header.channels.back() == "A") {
    const uint16_t alpha_kind = kept.alpha_kind;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &alpha_kind);
  }
  // Two-level frames are long runs of equal samples, which deflate without a predictor takes at
  // its fastest; the smallest setting adds the predictor for the channels the effect copies.
  if (compression != Compression::kNone) {
    // The quality and predictor tags belong to the deflate codec and exist only once the
    // compression is set, so this line comes first.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, compression == Compression::kSmall ? 9 : compression == Compression::kFast ? 1 : 6);
    if (compression == Compression::kSmall)
      TIFFSetField(tif, TIFFTAG_PREDICTOR, is_float ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  }
  if (!header.icc_profile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(header.icc_profile.size()), header.icc_profile.data());
  if (!kept.xmp.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(kept.xmp.size()), kept.xmp.data());
  for (const auto& [tag, text] : kept.texts) TIFFSetField(tif, tag, text.c_str());
  TIFFSetField(tif, TIFFTAG_ORIENTATION, kept.orientation);
  if (kept.has_resolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, kept.x_resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, kept.y_resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, kept.resolution_unit);
  }
}

// Writes the strips in order through the OutputFile and leaves Commit to the caller. An exception
// from `rows` or `check` closes the handle on its way out.
void WriteTiff(const FileHeader& header, const RowSource& rows, OutputFile& file,
               const WriteSettings& settings) {
  TiffMessages messages;
  const size_t row_bytes = header.RowBytes();
  // Measured before compression, so the choice does not depend on how well the pixels deflate. The
  // 3 GiB limit leaves 1 GiB of the 32-bit range for tags, tables and data that grows: 40000x30000
  // in 8-bit RGB is 3.6 billion bytes and goes to BigTIFF.
  const uint64_t frame_bytes = row_bytes * uint64_t(header.height);
  // Classic TIFF offsets are 32-bit: larger frames go to BigTIFF.
  const bool big = frame_bytes > (uint64_t{3} << 30);
  // The path only labels messages here; the bytes go through OutputHandle into `file`.
  const TiffHandle tif = OpenTiff(file.path().c_str(), big ? "w8" : "w", &file, OutputHandle::Read,
                                  OutputHandle::Write, OutputHandle::Seek, OutputHandle::Size, messages);
  // A failure the OutputFile recorded itself wins over libtiff's message, as it is nearer the
  // cause. Throwing is possible here because no libtiff call is on the stack.
  const auto check = [&](bool ok) {
    if (!ok) {
      if (!file.failed()) file.SetFailure(messages.first_error.empty() ? "libtiff failed" : messages.first_error);
      throw ToolError(file.path() + ": cannot write: " + file.failure());
    }
  };
  check(tif != nullptr);
  // Strips of about 64 KiB, and bands of whole strips of about 4 MiB.
  const auto strip_rows = static_cast<uint32_t>(std::clamp<uint64_t>((64 << 10) / row_bytes, 1, uint64_t(header.height)));
  // With 12,000-byte rows, a strip is 65536 / 12000 = 5 rows and a band is 69 strips, or 345 rows.
  // A row above 64 KiB gets a strip of its own.
  const int64_t band_rows = int64_t(strip_rows) * std::max<int64_t>(1, int64_t{4 << 20} / int64_t(strip_rows * row_bytes));
  SetTags(tif.get(), header, settings.compression, strip_rows);
  std::vector<uint8_t> band(size_t(std::min(band_rows, header.height)) * row_bytes);
  for (int64_t top = 0; top < header.height; top += band_rows) {
    const int64_t count = std::min(band_rows, header.height - top);
    rows.Give(top, count, band.data(), row_bytes);
    // A band starts on a strip boundary because its height is a multiple of `strip_rows`; only the
    // frame's last strip can be shorter.
    for (int64_t y = top; y < top + count; y += strip_rows) {
      const int64_t strip_height = std::min<int64_t>(strip_rows, top + count - y);
      const auto bytes = static_cast<tmsize_t>(size_t(strip_height) * row_bytes);
      check(TIFFWriteEncodedStrip(tif.get(), TIFFComputeStrip(tif.get(), uint32_t(y), 0),
                                  band.data() + size_t(y - top) * row_bytes, bytes) == bytes);
    }
  }
  // Writes out the directory while a failure can still be reported; left to TIFFClose, the error
  // would be lost.
  check(TIFFFlush(tif.get()) == 1);
}

}  // namespace

// A const object at namespace scope is local to its file by default; `extern` makes it visible to
// others. The functions above are reached through this table, and the field's type picks the right
// OpenTiff overload.
extern const Codec kTiffCodec{"TIFF", ".tif .tiff", IsTiff, OpenTiff, WritableTiff, WriteTiff};

}  // namespace imageio
