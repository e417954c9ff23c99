// SPDX-License-Identifier: GPL-2.0-or-later
// Animated PNG frames: each frame's data put in a PNG of its own in memory (the file's header at
// the frame's size, its palette, its data as IDAT chunks) for libspng to decode as RGBA, then
// composed on the canvas with the frame's blend, and disposed of as the next frame asks.
#include "ApngFrames.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PngEncoder.h"

namespace qz::io {

namespace {

// 64 MiB, given to libspng both as the largest single chunk and as the most it may keep in its
// chunk cache.
constexpr size_t kChunkLimit = size_t{64} << 20;

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC covers the type and the data but not the length, so start is taken after the length is
// written. type must have at least four characters; data may be null when bytes is 0, as for IEND.
void AppendChunk(std::vector<uint8_t>& png, const char* type, const uint8_t* data, size_t bytes) {
  PutBig32(png, static_cast<uint32_t>(bytes));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data, data + bytes);
  PutBig32(png, static_cast<uint32_t>(crc32_z(0, &png[start], png.size() - start)));
}

// Lets unique_ptr free the context on each way out of Decode, exceptions included.
struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Each frame builds on what the earlier ones left, so Read replays frames 0 to frame_ on a fresh
// canvas and hands over only the last state. The constructor does the checks on sizes and
// positions that the unchecked indexing in Region, Fill and Compose relies on. T is the sample
// type, 8 or 16 bits.
template <typename T>
class ApngFrameReader final : public FrameReader {
 public:
  ApngFrameReader(InputFile& file, PngChunkWalk walk, int frame)
      : file_(file), walk_(std::move(walk)), frame_(frame) {
    // Checked first because the lines below read bytes 0 to 7, and Decode copies from byte 8 on.
    if (walk_.ihdr.size() != 13)
      file.Fail("cannot read: not a valid PNG (its IHDR is not 13 bytes)");
    header_.width = Big32(&walk_.ihdr[0]);
    header_.height = Big32(&walk_.ihdr[4]);
    header_.type = sizeof(T) == 2 ? SampleType::kU16 : SampleType::kU8;
    header_.channels = {"R", "G", "B", "A"};
    header_.subimages = walk_.Images();
    auto png = std::make_shared<PngHeader>();
    png->metadata = std::move(walk_.metadata);
    header_.codec = std::move(png);
    // A negative frame turns into a huge size_t here, so it is refused as well.
    if (static_cast<size_t>(frame_) >= walk_.frames.size())
      file.Fail("cannot read: its animation frame " + std::to_string(frame_) + " is missing");
    for (int i = 0; i <= frame_; ++i) {
      const ApngFrame& f = walk_.frames[static_cast<size_t>(i)];
      // Compares x with the room left instead of adding x and width, a sum that could wrap. On a
      // canvas 100 wide, a frame 40 wide passes at x 60 and fails at 61; a frame wider than the
      // canvas is caught by the second test.
      if (f.width == 0 || f.height == 0 || f.x > header_.width - f.width ||
          f.width > header_.width || f.y > header_.height - f.height || f.height > header_.height)
        Fail(i, "it lies outside the canvas");
    }
  }

  void Read(RowSink& sink) override {
    const size_t width = static_cast<size_t>(header_.width);
    std::vector<T> canvas(width * static_cast<size_t>(header_.height) * 4, 0), saved;
    for (int i = 0; i <= frame_; ++i) {
      const ApngFrame& f = walk_.frames[static_cast<size_t>(i)];
      // What disposal to the previous state restores; the first frame's restores transparency.
      const uint8_t dispose = i == 0 && f.dispose == 2 ? 1 : f.dispose;
      // Must come before Compose, or the saved pixels would already contain this frame.
      if (dispose == 2) saved = Region(canvas, f);
      Compose(canvas, Decode(i, f), f);
      // The requested frame is shown before its own disposal, which only prepares the canvas for a
      // next frame.
      if (i == frame_) break;
      if (dispose == 1) Fill(canvas, f, std::vector<T>(size_t(f.width) * f.height * 4, 0));
      if (dispose == 2) Fill(canvas, f, saved);
    }
    sink.Take(0, header_.height, canvas.data(), header_.RowBytes());
  }

 private:
  // The bytes are widened to unsigned before shifting, since a first byte of 128 or more would not
  // fit a signed int shifted by 24.
  static uint32_t Big32(const uint8_t* in) {
    return uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
  }

  [[noreturn]] void Fail(int frame, const std::string& why) const {
    file_.Fail("cannot read its animation frame " + std::to_string(frame) + ": " + why);
  }

  // Frame `i`'s pixels as RGBA, from a PNG of its own.
  std::vector<T> Decode(int i, const ApngFrame& f) const {
    std::vector<uint8_t> ihdr, png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBig32(ihdr, f.width);
    PutBig32(ihdr, f.height);
    // Bytes 8 to 12 (bit depth, colour type, compression, filter, interlace) are shared by all
    // frames; only the size differs.
    ihdr.insert(ihdr.end(), walk_.ihdr.begin() + 8, walk_.ihdr.end());
    AppendChunk(png, "IHDR", ihdr.data(), ihdr.size());
    // These go ahead of the image data, where PNG requires a palette and its transparency to be.
    for (const PngChunk& chunk : walk_.frame_chunks)
      AppendChunk(png, chunk.type.data(), chunk.data.data(), chunk.data.size());
    std::vector<uint8_t> data;
    // Consecutive IDAT chunks form one compressed stream, so the pieces can be copied one by one
    // without joining them.
    for (const PngDataPiece& piece : f.data) {
      data.resize(piece.bytes);
      if (!file_.ReadAt(piece.offset, data.data(), data.size()))
        Fail(i, "truncated, its PNG data ends early");
      AppendChunk(png, "IDAT", data.data(), data.size());
    }
    AppendChunk(png, "IEND", nullptr, 0);
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
    if (!ctx) throw std::bad_alloc();
    const int format = sizeof(T) == 2 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::vector<T> pixels(size_t(f.width) * f.height * 4);
    size_t bytes = 0;
    // The first error stays in ret and skips the remaining steps. libspng reads from png directly,
    // so that vector must stay unchanged until decoding is done.
    int ret = spng_set_png_buffer(ctx.get(), png.data(), png.size());
    if (ret == 0) ret = spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
    if (ret == 0) ret = spng_decoded_image_size(ctx.get(), format, &bytes);
    // Decoding writes bytes into pixels, so a size that disagrees with the buffer is refused
    // beforehand.
    if (ret == 0 && bytes != pixels.size() * sizeof(T)) ret = SPNG_EWIDTH;
    // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; without it those pixels would come out
    // opaque.
    if (ret == 0)
      ret = spng_decode_image(ctx.get(), pixels.data(), bytes, format, SPNG_DECODE_TRNS);
    if (ret != 0) Fail(i, std::string("not a valid PNG frame (") + spng_strerror(ret) + ")");
    return pixels;
  }

  // The canvas's pixels under frame `f`.
  std::vector<T> Region(const std::vector<T>& canvas, const ApngFrame& f) const {
    // Rows are packed without gaps, the same layout Decode returns, so Fill accepts either.
    std::vector<T> region;
    for (uint32_t y = 0; y < f.height; ++y) {
      const auto row = canvas.begin() + static_cast<long>(PixelAt(f.x, f.y + y) * 4);
      region.insert(region.end(), row, row + long(f.width) * 4);
    }
    return region;
  }

  void Fill(std::vector<T>& canvas, const ApngFrame& f, const std::vector<T>& region) const {
    for (uint32_t y = 0; y < f.height; ++y)
      std::copy_n(region.begin() + long(y) * f.width * 4, size_t(f.width) * 4,
                  canvas.begin() + static_cast<long>(PixelAt(f.x, f.y + y) * 4));
  }

  // The frame drawn on the canvas: replacing what is under it, or over it as alpha composes
  // unassociated colours.
  void Compose(std::vector<T>& canvas, const std::vector<T>& pixels, const ApngFrame& f) const {
    // Replacing copies alpha too, so transparent pixels of the frame erase the canvas beneath
    // them.
    if (f.blend == 0) return Fill(canvas, f, pixels);
    constexpr double kWhite = std::numeric_limits<T>::max();
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        const T* s = &pixels[(size_t(y) * f.width + x) * 4];
        T* d = &canvas[PixelAt(f.x + x, f.y + y) * 4];
        // Besides saving work, this keeps a above zero for the division below.
        if (s[3] == 0) continue;
        if (s[3] == kWhite) {
          std::copy_n(s, 4, d);
          continue;
        }
        // For 8 bits, a source of 200 at alpha 51 over an opaque 100 gives sa 0.2, da 0.8 and a 1,
        // hence colour 120 at alpha 255. Over a transparent pixel da is 0, so the source's colour
        // and alpha come through unchanged.
        const double sa = s[3] / kWhite, da = d[3] / kWhite * (1 - sa), a = sa + da;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<T>(std::lround((s[c] * sa + d[c] * da) / a));
        d[3] = static_cast<T>(std::lround(a * kWhite));
      }
  }

  // Counts pixels, not samples: callers multiply by 4. y is widened first so the product is not
  // cut to 32 bits.
  size_t PixelAt(uint32_t x, uint32_t y) const {
    return size_t(y) * static_cast<size_t>(header_.width) + x;
  }

  // Held by reference and read again during Read, so the file must outlive the reader.
  InputFile& file_;
  PngChunkWalk walk_;
  int frame_;
};

}  // namespace

std::unique_ptr<FrameReader> OpenApngFrame(InputFile& file, PngChunkWalk walk, int frame) {
  // Byte 8 is the bit depth. An IHDR of the wrong size is not indexed but passed to the 8-bit
  // reader, whose constructor rejects it.
  const bool deep = walk.ihdr.size() == 13 && walk.ihdr[8] == 16;
  if (deep) return std::make_unique<ApngFrameReader<uint16_t>>(file, std::move(walk), frame);
  return std::make_unique<ApngFrameReader<uint8_t>>(file, std::move(walk), frame);
}

}  // namespace qz::io
