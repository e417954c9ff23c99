// The PNG encoder's deflate on its own filtered rows, band by band as it deflates them, with
// zlib at each level (and its run-length strategy) and with libdeflate at each level: megabytes
// of filtered rows per second on one thread, and the deflated bytes. On a frame of the
// photograph that scripts/bench names in QZ_BENCH_PHOTO (a synthetic frame without it), copied,
// thresholded per channel at the middle, and the two blended half and half.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../image/Image.h"
#include "../image/PngEncoder.h"
#include "BenchFrames.h"

namespace {

enum class Kind { kCopied, kThresholded, kBlended };

// The frame's RGB samples, 8 bits.
qz::io::FileHeader RgbFrame(Kind kind, std::vector<uint8_t>* samples) {
  const char* photo = std::getenv("QZ_BENCH_PHOTO");
  qz::io::FileHeader header{.width = bench::Width(), .height = bench::Height(),
                            .channels = {"R", "G", "B"}};
  samples->resize(header.RowBytes() * size_t(header.height));
  std::optional<qz::io::Image> image;
  if (photo) image = qz::io::ReadImage(photo, {});
  for (int64_t y = 0; y < header.height; ++y)
    for (int64_t x = 0; x < header.width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t v = uint8_t((x * (c + 1) + y * 3) / 7);
        if (image) {
          const auto& p = image->frame.At<qz::io::Pixel8>(x % image->frame.width(),
                                                         y % image->frame.height());
          v = c == 0 ? p.red : c == 1 ? p.green : p.blue;
        }
        const uint8_t level = v >= 128 ? 255 : 0;
        (*samples)[size_t(y) * header.RowBytes() + size_t(x) * 3 + size_t(c)] =
            kind == Kind::kCopied        ? v
            : kind == Kind::kThresholded ? level
                                         : uint8_t((v + level + 1) / 2);
      }
  return header;
}

class Rows final : public qz::io::RowSource {
 public:
  Rows(const qz::io::FileHeader& header, const std::vector<uint8_t>& samples)
      : header_(header), samples_(samples) {}
  void Give(int64_t first, int64_t rows, void* out, size_t stride) const override {
    for (int64_t r = 0; r < rows; ++r)
      std::memcpy(static_cast<uint8_t*>(out) + size_t(r) * stride,
                  &samples_[size_t(first + r) * header_.RowBytes()], header_.RowBytes());
  }

 private:
  const qz::io::FileHeader& header_;
  const std::vector<uint8_t>& samples_;
};

// The encoder's filtered rows of the frame, as its bands cut them: the PNG it writes, inflated.
const std::vector<std::vector<uint8_t>>& FilteredBands(Kind kind) {
  static std::map<Kind, std::vector<std::vector<uint8_t>>> bands;
  auto& kept = bands[kind];
  if (!kept.empty()) return kept;
  std::vector<uint8_t> samples;
  const qz::io::FileHeader header = RgbFrame(kind, &samples);
  std::vector<uint8_t> png;
  const qz::io::ParallelRowsFn serial = [](int64_t top, int64_t bottom, const auto& band) {
    band(top, bottom);
  };
  qz::io::EncodePng(header, Rows(header, samples), {qz::io::Compression::kAuto, serial, 1},
                    [&png](const void* data, size_t bytes) {
                      png.insert(png.end(), static_cast<const uint8_t*>(data),
                                 static_cast<const uint8_t*>(data) + bytes);
                      return true;
                    });
  std::vector<uint8_t> zlib;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                            uint32_t(png[at + 2]) << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      zlib.insert(zlib.end(), &png[at + 8], &png[at + 8 + length]);
    at += 12 + length;
  }
  const size_t stride = header.RowBytes() + 1;
  std::vector<uint8_t> filtered(stride * size_t(header.height));
  uLongf bytes = filtered.size();
  uncompress(filtered.data(), &bytes, zlib.data(), uLong(zlib.size()));
  const int64_t band_rows = std::clamp<int64_t>(header.height / 64, 16, 256);
  for (int64_t first = 0; first < header.height; first += band_rows) {
    const auto begin = filtered.begin() + long(size_t(first) * stride);
    const int64_t last = std::min(header.height, first + band_rows);
    const auto end = filtered.begin() + long(size_t(last) * stride);
    kept.emplace_back(begin, end);
  }
  return kept;
}

void Finish(benchmark::State& state, const std::vector<std::vector<uint8_t>>& bands, size_t out) {
  size_t in = 0;
  for (const auto& band : bands) in += band.size();
  state.SetItemsProcessed(state.iterations() * int64_t(in));
  state.counters["bytes"] = double(out);
}

void BM_Zlib(benchmark::State& state, Kind kind, int level, int strategy) {
  const auto& bands = FilteredBands(kind);
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::vector<uint8_t> out(bands[0].size() * 2 + 1024);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& band : bands) {
      deflateReset(&z);
      z.next_in = const_cast<Bytef*>(band.data());
      z.avail_in = uInt(band.size());
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, Z_SYNC_FLUSH);
      total += out.size() - z.avail_out;
    }
  }
  deflateEnd(&z);
  Finish(state, bands, total);
}

void BM_Libdeflate(benchmark::State& state, Kind kind, int level) {
  const auto& bands = FilteredBands(kind);
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  std::vector<uint8_t> out(bands[0].size() * 2 + 1024);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& band : bands)
      total += libdeflate_deflate_compress(compressor.get(), band.data(), band.size(), out.data(),
                                           out.size());
  }
  Finish(state, bands, total);
}

void Register() {
  const std::pair<const char*, Kind> kinds[] = {
      {"copied", Kind::kCopied}, {"thresholded", Kind::kThresholded}, {"blended", Kind::kBlended}};
  for (const auto& [name, kind] : kinds) {
    const std::string prefix = std::string("deflate/") + name + "/";
    for (int level : {1, 2, 3, 4, 6, 9})
      benchmark::RegisterBenchmark((prefix + "zlib-" + std::to_string(level)).c_str(), BM_Zlib,
                                   kind, level, Z_DEFAULT_STRATEGY);
    benchmark::RegisterBenchmark((prefix + "zlib-rle").c_str(), BM_Zlib, kind, 1, Z_RLE);
    for (int level : {1, 2, 4, 6, 9, 12})
      benchmark::RegisterBenchmark((prefix + "libdeflate-" + std::to_string(level)).c_str(),
                                   BM_Libdeflate, kind, level);
  }
}
const bool kRegistered = (Register(), true);

}  // namespace
