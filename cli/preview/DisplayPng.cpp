#include "DisplayPng.h"

#include <spng.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../ToolError.h"

namespace {

uint8_t DisplayValue(A_u_char v) { return v; }
uint8_t DisplayValue(A_u_short v) {
  return static_cast<uint8_t>(((v < 32768u ? v : 32768u) * 255u + 16384u) / 32768u);
}
uint8_t DisplayValue(float v) {
  // The comparisons are false for NaN, which therefore shows as 0.
  return static_cast<uint8_t>(v > 0 ? (v < 1 ? std::lround(v * 255.0f) : 255) : 0);
}

template <typename Pixel>
void ToRgba(const minihost::World& world, uint8_t* out) {
  for (A_long y = 0; y < world.height(); ++y) {
    const auto* row = reinterpret_cast<const Pixel*>(world.Row(y));
    for (A_long x = 0; x < world.width(); ++x, out += 4) {
      out[0] = DisplayValue(row[x].red);
      out[1] = DisplayValue(row[x].green);
      out[2] = DisplayValue(row[x].blue);
      out[3] = DisplayValue(row[x].alpha);
    }
  }
}

void Check(int error) {
  if (error) throw ToolError(std::string("cannot encode the picture: ") + spng_strerror(error));
}

}  // namespace

std::string EncodeDisplayPng(const minihost::World& world) {
  std::vector<uint8_t> rgba(size_t(world.width()) * world.height() * 4);
  switch (world.format()) {
    case PF_PixelFormat_ARGB32: ToRgba<PF_Pixel8>(world, rgba.data()); break;
    case PF_PixelFormat_ARGB64: ToRgba<PF_Pixel16>(world, rgba.data()); break;
    default: ToRgba<PF_PixelFloat>(world, rgba.data()); break;
  }
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(
      spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!context) throw std::bad_alloc();
  spng_ctx* png = context.get();
  // Written straight into the result, which holds the whole file from the start.
  std::string file;
  file.reserve(rgba.size() + rgba.size() / 1024 + 4096);
  Check(spng_set_png_stream(
      png,
      [](spng_ctx*, void* user, void* data, size_t length) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
        return 0;
      },
      &file));
  // Stored, not deflated: on one thread, deflate costs more time than the local transfer of the
  // larger file does (measured on 1080p frames: 60 to 85 ms per request stored, 90 to 105 ms at
  // level 1 with run-length matching).
  Check(spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
  Check(spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 0));
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(world.width());
  header.height = static_cast<uint32_t>(world.height());
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  Check(spng_set_ihdr(png, &header));
  Check(spng_encode_image(png, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
  return file;
}
