// SPDX-License-Identifier: GPL-2.0-or-later
// A libFuzzer target: the fuzz input is a PNG file (and, in its last byte, the seed of band
// heights), decoded by the PNG reader's stream decoder, whole on one thread and in bands of random
// heights on two, and by libspng. Whatever the bytes, the reader must not read or write out of
// bounds; its whole and banded reads must agree (the same rows, or both refusing the file), and
// where libspng decodes the frame too, their samples must agree.
#include <spng.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../image/Formats.h"
#include "../support/ToolError.h"
#include "ImageFuzzing.h"

namespace {

constexpr char kTarget[] = "qz_fuzz_png_decode";

// How libspng is asked for the samples the reader gives: its format and flags; false for a file
// whose header libspng refuses, an interlaced one (which the reader leaves to libspng) or a large
// one (so that each input runs quickly).
bool LibspngReading(spng_ctx* ctx, int& format, int& flags) {
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.interlace_method != 0) return false;
  if (uint64_t(ihdr.width) * ihdr.height > (uint64_t{1} << 16)) return false;
  const bool deep = ihdr.bit_depth == 16;
  spng_trns trns{};
  const bool key = spng_get_trns(ctx, &trns) == 0;
  switch (ihdr.color_type) {
    case 0: format = key ? (deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : deep ? SPNG_FMT_PNG
                                                                            : SPNG_FMT_G8;
            break;
    case 2: format = key ? (deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : SPNG_FMT_PNG; break;
    case 3: format = key ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8; break;
    case 4:
    case 6: format = SPNG_FMT_PNG; break;
    default: return false;
  }
  flags = key && format != SPNG_FMT_PNG ? SPNG_DECODE_TRNS : 0;
  return true;
}

// The frame of `path` read by the PNG reader whole on one thread (`bands` null) or on two in bands
// of the heights it draws; false when the reader refuses it.
bool ReadFrame(const std::string& path, std::minstd_rand* bands, std::vector<uint8_t>& rows) {
  try {
    qz::io::InputFile file(path);
    const auto reader = qz::io::kPngCodec.open(file, 0);
    const qz::io::FileHeader& header = reader->header();
    qz::fuzz::KeptRows sink(kTarget, header, bands != nullptr, bands ? 2 : 1);
    if (!bands) {
      reader->Read(sink);
    } else {
      if (!reader->ReadsInBands()) qz::fuzz::Stop(kTarget, "a frame not read in bands");
      while (sink.taken() < header.height) {
        const int64_t before = sink.taken(), band = 1 + int64_t((*bands)() % 40);
        reader->ReadRows(band, sink);
        if (sink.taken() != std::min(header.height, before + band))
          qz::fuzz::Stop(kTarget, "a band short of rows");
      }
    }
    if (sink.taken() != header.height) qz::fuzz::Stop(kTarget, "a frame short of rows");
    rows = sink.rows();
    return true;
  } catch (const qz::ToolError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t png_bytes = size - 1;
  const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), data, png_bytes);
  int format = SPNG_FMT_PNG, flags = 0;
  if (!LibspngReading(ctx.get(), format, flags)) return 0;
  const qz::fuzz::InputAsFile input(kTarget, data, png_bytes);
  std::minstd_rand bands(data[png_bytes] + 1);
  std::vector<uint8_t> whole, banded;
  const bool read_whole = ReadFrame(input.path(), nullptr, whole);
  const bool read_banded = ReadFrame(input.path(), &bands, banded);
  if (read_whole != read_banded) qz::fuzz::Stop(kTarget, "refused whole or in bands, not both");
  if (whole != banded) qz::fuzz::Stop(kTarget, "the bands' samples differ from the whole frame's");
  size_t bytes = 0;
  if (read_whole && spng_decoded_image_size(ctx.get(), format, &bytes) == 0 &&
      bytes == whole.size()) {
    std::vector<uint8_t> expected(bytes);
    if (spng_decode_image(ctx.get(), expected.data(), bytes, format, flags) == 0 &&
        expected != whole)
      qz::fuzz::Stop(kTarget, "samples differ from libspng's");
  }
  return 0;
}
