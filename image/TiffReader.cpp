// SPDX-License-Identifier: GPL-2.0-or-later
// Reading TIFF through libtiff: strips or tiles, contiguous or planar, 8- and 16-bit integer,
// half and float samples, grey or RGB with alpha as an extra sample, and 1- to 8-bit grey or
// palette samples read as 8-bit, decoded a band at a time on the frame's threads.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TiffShared.h"

namespace qz::io::tiff {

namespace {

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
    // Zeroed for each call, so that what a damaged file's chunks leave unwritten reads the same,
    // zeros, whether the frame is read whole or in bands.
    const size_t band_bytes = static_cast<size_t>(band_rows) * row_bytes;
    uint8_t* band = GrownTo(band_, band_bytes);
    std::memset(band, 0, band_bytes);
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
        Decode(*decoders_[worker], c.x, c.y, c.plane, band + size_t(c.y - top) * row_bytes);
      });
      const int64_t end = std::min(top + rows, last);
      sink.Take(from, end - from, band + size_t(from - top) * row_bytes, row_bytes);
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
  std::vector<uint8_t> band_;  // the chunks' rows of the band being read, kept between calls
  std::vector<std::unique_ptr<TiffDecoder>> decoders_;  // the first reads the header
  uint16_t planes_ = 1;  // 1 for contiguous samples, else the samples per pixel
  bool tiled_ = false;
  int64_t chunk_width_ = 0, chunk_height_ = 0;  // a tile's or strip's pixels
  size_t chunk_bytes_ = 0;
  uint16_t packed_bits_ = 0;     // bits of a packed or palette code; 0 for samples as stored
  std::vector<uint8_t> levels_;  // packed codes' 8-bit values, three a code for a palette
};

}  // namespace

std::unique_ptr<FrameReader> OpenTiff(InputFile& file, int subimage) {
  return std::make_unique<TiffReader>(file, subimage);
}

bool IsTiff(const uint8_t* head, size_t bytes) {
  static constexpr uint8_t kSignatures[][4] = {
      {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  return bytes >= 4 && std::any_of(std::begin(kSignatures), std::end(kSignatures),
                                   [&](const uint8_t* s) { return std::memcmp(head, s, 4) == 0; });
}

}  // namespace qz::io::tiff
