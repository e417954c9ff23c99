// SPDX-License-Identifier: GPL-2.0-or-later
// A libFuzzer target: the fuzz input is a PNG file, decoded by the whole-frame decoder and by
// libspng. Whatever the bytes, the whole-frame decoder must not read or write out of bounds nor
// take memory past its bound, and where both decode a frame their samples must agree; a frame
// the whole-frame decoder refuses must have had nothing given.
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "../image/PngInflate.h"
#include "../support/ToolError.h"
#include "ImageFuzzing.h"

namespace {

constexpr char kTarget[] = "qz_fuzz_png_decode";

// The reader's view of the file as libspng reads its chunks: the rows it gives, and the format
// it would ask libspng for.
struct Reading {
  qz::io::FileHeader header;
  qz::io::PngLayout layout;
  int format = SPNG_FMT_PNG;
  int flags = 0;
};

bool ReadingOf(spng_ctx* ctx, Reading& r) {
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0 || ihdr.interlace_method != 0) return false;
  // Small frames only, so that each input runs quickly.
  if (uint64_t(ihdr.width) * ihdr.height > (uint64_t{1} << 16)) return false;
  r.header.width = ihdr.width;
  r.header.height = ihdr.height;
  const bool deep = ihdr.bit_depth == 16;
  r.header.type = deep ? qz::io::SampleType::kU16 : qz::io::SampleType::kU8;
  r.layout.bit_depth = ihdr.bit_depth;
  r.layout.colour_type = ihdr.color_type;
  spng_trns trns{};
  const bool key = spng_get_trns(ctx, &trns) == 0;
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  switch (ihdr.color_type) {
    case 0:
      r.header.channels = key ? rgba : std::vector<std::string>{"Y"};
      r.format = key ? (deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : deep ? SPNG_FMT_PNG
                                                                        : SPNG_FMT_G8;
      if (key) r.layout.key = {trns.gray, 0, 0};
      break;
    case 2:
      r.header.channels = key ? rgba : std::vector<std::string>{"R", "G", "B"};
      r.format = key ? (deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8) : SPNG_FMT_PNG;
      if (key) r.layout.key = {trns.red, trns.green, trns.blue};
      break;
    case 3: {
      r.header.channels = key ? rgba : std::vector<std::string>{"R", "G", "B"};
      r.format = key ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
      spng_plte plte{};
      if (spng_get_plte(ctx, &plte) == 0)
        for (uint32_t i = 0; i < plte.n_entries; ++i)
          r.layout.palette.push_back(
              {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue,
               key && i < trns.n_type3_entries ? trns.type3_alpha[i] : uint8_t(255)});
      break;
    }
    case 4: r.header.channels = {"Y", "A"}; break;
    case 6: r.header.channels = rgba; break;
    default: return false;
  }
  r.flags = key && r.format != SPNG_FMT_PNG ? SPNG_DECODE_TRNS : 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qz::fuzz::InputAsFile input(kTarget, data, size);
  try {
    qz::io::InputFile file(input.path());
    const qz::io::PngChunkWalk walk = qz::io::WalkPngChunks(file);
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), data, size);
    Reading r;
    if (ReadingOf(ctx.get(), r)) {
      qz::fuzz::KeptRows sink(kTarget, r.header, false);
      const bool whole =
          qz::io::InflateWholeFrame(file, r.header, r.layout, walk.image_data, sink);
      if (!whole && sink.taken() != 0)
        qz::fuzz::Stop(kTarget, "refused the frame after giving rows");
      if (whole && sink.taken() != r.header.height) qz::fuzz::Stop(kTarget, "gave too few rows");
      size_t bytes = 0;
      std::vector<uint8_t> expected;
      if (whole && spng_decoded_image_size(ctx.get(), r.format, &bytes) == 0 &&
          bytes == sink.rows().size()) {
        expected.resize(bytes);
        if (spng_decode_image(ctx.get(), expected.data(), bytes, r.format, r.flags) == 0 &&
            expected != sink.rows())
          qz::fuzz::Stop(kTarget, "samples differ from libspng's");
      }
    }
  } catch (const qz::ToolError&) {
  }
  return 0;
}
