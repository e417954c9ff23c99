// SPDX-License-Identifier: GPL-2.0-or-later
// PNG decoded by our stream decoder over ISA-L (PngStreamDecoder.h) whole or in bands, or by
// libspng where the frame is interlaced (CRCs checked, truncation an error); our band-parallel
// encoder for writing; the colour chunks pass from a PNG input to a PNG output.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ApngFrames.h"
#include "Formats.h"
#include "PngEncoder.h"
#include "PngStreamDecoder.h"

namespace qz::io {

namespace {

bool SniffPng(const uint8_t* head, size_t bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

// Ancillary chunks are read only up to these sizes, so a header claiming a huge profile or text
// costs an error, not the memory it claims.
constexpr size_t kChunkLimit = size_t{64} << 20, kChunkCacheLimit = size_t{128} << 20;

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

int ReadFromFile(spng_ctx*, void* user, void* dest, size_t length) {
  try {
    return static_cast<InputFile*>(user)->Read(dest, length) == length ? 0 : SPNG_IO_EOF;
  } catch (...) {
    return SPNG_IO_ERROR;  // libspng is C: nothing may unwind through it
  }
}

class PngReader final : public FrameReader {
 public:
  // `walk`: what WalkPngChunks found in the file.
  PngReader(InputFile& file, PngChunkWalk walk) : file_(file), ctx_(spng_ctx_new(0)) {
    if (!ctx_) throw std::bad_alloc();
    Check(spng_set_png_stream(ctx_.get(), ReadFromFile, &file_));
    Check(spng_set_chunk_limits(ctx_.get(), kChunkLimit, kChunkCacheLimit));
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx_.get(), &ihdr));
    header_.width = ihdr.width;
    header_.height = ihdr.height;
    interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    const bool deep = ihdr.bit_depth == 16;
    header_.type = deep ? SampleType::kU16 : SampleType::kU8;
    spng_trns trns{};
    const bool key = spng_get_trns(ctx_.get(), &trns) == 0;  // a transparent colour: alpha
    layout_.bit_depth = ihdr.bit_depth;
    layout_.colour_type = ihdr.color_type;
    if (key && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE)
      layout_.key = {trns.gray, 0, 0};
    else if (key && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
      layout_.key = {trns.red, trns.green, trns.blue};
    switch (ihdr.color_type) {
      case SPNG_COLOR_TYPE_GRAYSCALE:
        if (key) {
          format_ = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
          header_.channels = {"R", "G", "B", "A"};
        } else {
          format_ = deep ? SPNG_FMT_PNG : SPNG_FMT_G8;  // G8 widens 1, 2 and 4-bit grey
          header_.channels = {"Y"};
        }
        break;
      case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        format_ = SPNG_FMT_PNG;
        header_.channels = {"Y", "A"};
        break;
      case SPNG_COLOR_TYPE_TRUECOLOR:
        format_ = key ? (deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : SPNG_FMT_PNG;
        header_.channels = key ? std::vector<std::string>{"R", "G", "B", "A"}
                               : std::vector<std::string>{"R", "G", "B"};
        break;
      case SPNG_COLOR_TYPE_INDEXED:
        ReadPalette(key ? &trns : nullptr);
        format_ = key ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
        header_.channels = key ? std::vector<std::string>{"R", "G", "B", "A"}
                               : std::vector<std::string>{"R", "G", "B"};
        break;
      case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
        format_ = SPNG_FMT_PNG;
        header_.channels = {"R", "G", "B", "A"};
        break;
      default: file_.Fail("cannot read: not a valid PNG (unknown colour type)");
    }
    header_.subimages = walk.Images();
    ReadColourChunks(std::move(walk.metadata));
    // libspng reports what is wrong with a palette file that has no palette, or with IDAT chunks
    // apart or missing in a file that does not end early, as it always has.
    if (!interlaced_ && (!walk.image_data.empty() || walk.ends_early) &&
        !(layout_.colour_type == 3 && layout_.palette.empty()))
      walk_ = std::move(walk);
  }

  void Read(RowSink& sink) override {
    if (!interlaced_) {
      ReadRows(header_.height, sink);
      return;
    }
    // Interlaced rows arrive in seven passes over the whole frame, so they need the frame's file
    // samples at once.
    std::vector<uint8_t> image(ImageBytes());
    Check(spng_decode_image(ctx_.get(), image.data(), image.size(), format_,
                            key_alpha() ? SPNG_DECODE_TRNS : 0));
    Deliver(sink, image.data(), 0, header_.height);
  }

  bool ReadsInBands() const override { return !interlaced_; }

  void ReadRows(int64_t rows, RowSink& sink) override {
    if (walk_) {
      if (!stream_) {
        ImageBytes();
        stream_ = std::make_unique<PngStreamDecoder>(file_, header_, layout_, *walk_);
      }
      stream_->ReadRows(rows, sink);
      return;
    }
    const size_t row_bytes = header_.RowBytes();
    if (next_row_ == 0) {
      ImageBytes();
      Check(spng_decode_image(ctx_.get(), nullptr, 0, format_,
                              (key_alpha() ? SPNG_DECODE_TRNS : 0) | SPNG_DECODE_PROGRESSIVE));
    }
    // A band of about 256 KiB: enough rows for the conversions to spread over the threads, and
    // little beside the world.
    const int64_t last = std::min(header_.height, next_row_ + rows);
    const int64_t band = std::clamp<int64_t>(
        static_cast<int64_t>((size_t{256} << 10) / row_bytes), 1, header_.height);
    std::vector<uint8_t> buffer(row_bytes * static_cast<size_t>(std::min(band, last - next_row_)));
    for (; next_row_ < last;) {
      const int64_t count = std::min(band, last - next_row_);
      for (int64_t i = 0; i < count; ++i) {
        const int ret =
            spng_decode_row(ctx_.get(), &buffer[static_cast<size_t>(i) * row_bytes], row_bytes);
        if (ret != 0 && !(ret == SPNG_EOI && next_row_ + i + 1 == header_.height)) Check(ret);
      }
      Deliver(sink, buffer.data(), next_row_, count);
      next_row_ += count;
    }
  }

 private:
  bool key_alpha() const { return header_.channels.size() == 4 && format_ != SPNG_FMT_PNG; }

  // The bytes of the frame's samples as libspng gives them, checked against the header's rows.
  size_t ImageBytes() const {
    size_t image_bytes = 0;
    Check(spng_decoded_image_size(ctx_.get(), format_, &image_bytes));
    if (image_bytes != header_.RowBytes() * static_cast<size_t>(header_.height))
      file_.Fail("its PNG layout is not one this reader knows");
    return image_bytes;
  }

  // libspng gives 16-bit samples in host order (only SPNG_FMT_RAW keeps the file's).
  void Deliver(RowSink& sink, const uint8_t* rows, int64_t first, int64_t count) {
    sink.Take(first, count, rows, header_.RowBytes());
  }

  // The palette's colours, each with its alpha from `trns` if given.
  void ReadPalette(const spng_trns* trns) {
    spng_plte plte{};
    if (spng_get_plte(ctx_.get(), &plte) != 0) return;  // none: libspng reports it on decoding
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      const uint8_t alpha = trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
      layout_.palette.push_back({e.red, e.green, e.blue, alpha});
    }
  }

  void ReadColourChunks(std::vector<PngChunk> metadata) {
    auto png = std::make_shared<PngHeader>();
    png->metadata = std::move(metadata);
    spng_iccp iccp{};
    if (spng_get_iccp(ctx_.get(), &iccp) == 0) {
      header_.icc_profile.assign(iccp.profile, iccp.profile + iccp.profile_len);
      png->icc_name = iccp.profile_name;
    }
    uint8_t intent = 0;
    if (spng_get_srgb(ctx_.get(), &intent) == 0) png->srgb_intent = intent;
    uint32_t gamma = 0;
    if (spng_get_gama_int(ctx_.get(), &gamma) == 0) png->gamma = gamma;
    spng_chrm_int c{};
    if (spng_get_chrm_int(ctx_.get(), &c) == 0)
      png->chromaticities = {c.white_point_x, c.white_point_y, c.red_x,  c.red_y,
                             c.green_x,       c.green_y,       c.blue_x, c.blue_y};
    spng_phys phys{};
    if (spng_get_phys(ctx_.get(), &phys) == 0) {
      png->pixels_per_unit = {phys.ppu_x, phys.ppu_y};
      png->pixels_per_metre = phys.unit_specifier;
    }
    header_.codec = std::move(png);
  }

  void Check(int ret) const {
    if (ret == 0) return;
    if (ret == SPNG_IO_EOF) file_.Fail("cannot read: truncated, its PNG data ends early");
    if (ret == SPNG_IO_ERROR) file_.Fail("cannot read");
    file_.Fail(std::string("cannot read: not a valid PNG (") + spng_strerror(ret) + ")");
  }

  InputFile& file_;
  std::unique_ptr<spng_ctx, ContextFree> ctx_;
  int format_ = SPNG_FMT_PNG;
  bool interlaced_ = false;
  PngLayout layout_;  // for the stream decoder
  // What the chunk walk found, when the stream decoder reads the frame, and the decoder once
  // reading has begun.
  std::optional<PngChunkWalk> walk_;
  std::unique_ptr<PngStreamDecoder> stream_;
  int64_t next_row_ = 0;  // the next row ReadRows decodes through libspng
};

// An animated PNG counts its images as subimages, so that it is refused like any other file of
// several unless one is picked: 0 is its default image, the others its animation's frames (the
// first of them being the default image when the animation starts with it).
std::unique_ptr<FrameReader> OpenPng(InputFile& file, int subimage) {
  PngChunkWalk walk = WalkPngChunks(file);
  if (subimage > 0 && subimage < walk.Images()) {
    const int frame = walk.default_image_is_frame ? subimage : subimage - 1;
    return OpenApngFrame(file, std::move(walk), frame);
  }
  return std::make_unique<PngReader>(file, std::move(walk));
}

void WritePng(const FileHeader& header, const RowSource& rows, OutputFile& file,
              const WriteSettings& settings) {
  EncodePng(header, rows, settings,
            [&file](const void* data, size_t bytes) { return file.Write(data, bytes); });
}

// PNG's bands: each the encoder's groups of rows, the same file as a whole frame gives.
class PngBandWriter final : public BandWriter {
 public:
  PngBandWriter(const FileHeader& header, OutputFile& file, const WriteSettings& settings)
      : encoder_(header, settings,
                 [&file](const void* data, size_t bytes) { return file.Write(data, bytes); }) {}
  int64_t band_multiple() const override { return encoder_.band_rows(); }
  void Write(int64_t first, int64_t rows, const RowSource& source) override {
    encoder_.Encode(first, first + rows, source);
  }
  void Finish() override { encoder_.Finish(); }

 private:
  PngBandEncoder encoder_;
};

}  // namespace

const Codec kPngCodec{"PNG",      ".png",        SniffPng,     OpenPng, WritableAsIntegers,
                      WritePng, WriterOfBands<PngBandWriter>};

}  // namespace qz::io
