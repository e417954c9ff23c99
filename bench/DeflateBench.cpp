// SPDX-License-Identifier: GPL-2.0-or-later
// The encoders' deflate on their own filtered bands, for each kind of band they meet: PNG's rows as
// its encoder filters and cuts them (and filtered with all five types), deflated by zlib at each
// level, its run-length strategy and level 6 with shorter hash chains, by libdeflate at each level
// and by ISA-L at each level; TIFF's strips of about 256 KiB as its writer cuts them, with the
// horizontal predictor or without, deflated by libdeflate and by ISA-L at each level. Megabytes of
// filtered rows per second on one thread, and the deflated bytes. The frames: the photograph that
// scripts/bench names in QZ_BENCH_PHOTO (a synthetic frame without it) with a film grain, copied,
// thresholded per channel at the middle, and the two blended half and half, in RGB and,
// thresholded, under an alpha of two levels (squares) or a smooth one (a radial matte), at 8 and
// 16 bits.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../image/Image.h"
#include "../image/PngEncoder.h"
#include "BenchFrames.h"

namespace {

enum class Kind { kCopied, kThresholded, kBlended };
enum class Alpha { kNone, kTwoLevel, kSmooth };

struct FrameKind {
  Kind kind;
  Alpha alpha;
  int bits;
  const char* name;
};

// The frame's samples, native-endian, as the encoders take them.
qz::io::FileHeader MakeFrame(const FrameKind& f, std::vector<uint8_t>* samples) {
  static const std::optional<qz::io::Image> image = []() -> std::optional<qz::io::Image> {
    if (const char* photo = std::getenv("QZ_BENCH_PHOTO")) return qz::io::ReadImage(photo, {});
    return std::nullopt;
  }();
  using qz::io::SampleType;
  qz::io::FileHeader header{.width = bench::Width(), .height = bench::Height(),
                            .type = f.bits == 16 ? SampleType::kU16 : SampleType::kU8,
                            .channels = {"R", "G", "B"}};
  if (f.alpha != Alpha::kNone) header.channels.push_back("A");
  const size_t channels = header.channels.size();
  samples->resize(header.RowBytes() * size_t(header.height));
  const int white = f.bits == 16 ? 65535 : 255;
  const double cx = double(header.width) / 2, cy = double(header.height) / 2;
  const double radius = std::hypot(cx, cy);
  for (int64_t y = 0; y < header.height; ++y)
    for (int64_t x = 0; x < header.width; ++x) {
      const size_t at = (size_t(y) * size_t(header.width) + size_t(x)) * channels;
      for (size_t c = 0; c < channels; ++c) {
        int v;
        if (c == 3) {
          // The squares, or white at the centre falling to a fifth at the corners.
          const double from_centre = std::hypot(double(x) - cx, double(y) - cy) / radius;
          v = f.alpha == Alpha::kTwoLevel ? ((x / 64 + y / 64) % 2 ? white : 0)
                                          : int(std::lround(white * (1.0 - 0.8 * from_centre)));
        } else {
          int v8 = int((x * int64_t(c + 1) + y * 3) / 7 % 256);
          if (image) {
            const auto& p = image->frame.At<qz::io::Pixel8>(x % image->frame.width(),
                                                           y % image->frame.height());
            v8 = c == 0 ? p.red : c == 1 ? p.green : p.blue;
          }
          // A film grain of up to 12 levels either way, as a scan or a camera gives: where the
          // threshold cuts, it makes the ragged edges a real frame has.
          const uint32_t hash = uint32_t(x * 73856093 ^ y * 19349663 ^ int64_t(c) * 83492791);
          v8 = std::clamp(v8 + int((hash * 2654435761u) >> 24) % 25 - 12, 0, 255);
          // 16 bits: the 8-bit value spread, with a grain in the low byte as a scan has.
          v = f.bits == 16 ? v8 * 257 + int((x * 7919 + y * 104729 + int64_t(c)) % 251) - 125 : v8;
          v = std::clamp(v, 0, white);
          const int level = v >= (white + 1) / 2 ? white : 0;
          v = f.kind == Kind::kCopied        ? v
              : f.kind == Kind::kThresholded ? level
                                             : (v + level + 1) / 2;
        }
        if (f.bits == 16)
          reinterpret_cast<uint16_t*>(samples->data())[at + c] = uint16_t(v);
        else
          (*samples)[at + c] = uint8_t(v);
      }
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

using Bands = std::vector<std::vector<uint8_t>>;

// The encoder's filtered rows of the frame, as its bands cut them: the PNG it writes at
// `compression` (which sets the filter types each row chooses from), inflated.
Bands PngBands(const qz::io::FileHeader& header, const std::vector<uint8_t>& samples,
               qz::io::Compression compression) {
  std::vector<uint8_t> png;
  const qz::io::ParallelRowsFn serial = [](int64_t top, int64_t bottom, const auto& band) {
    band(top, bottom);
  };
  qz::io::EncodePng(header, Rows(header, samples), {compression, serial, 1},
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
  qz::io::PngBandEncoder encoder(header, {qz::io::Compression::kAuto, serial, 1},
                                 [](const void*, size_t) { return true; });
  const int64_t band_rows = encoder.band_rows();
  Bands bands;
  for (int64_t first = 0; first < header.height; first += band_rows) {
    const int64_t last = std::min(header.height, first + band_rows);
    bands.emplace_back(filtered.begin() + long(size_t(first) * stride),
                       filtered.begin() + long(size_t(last) * stride));
  }
  return bands;
}

// The writer's strips of about 256 KiB, each sample less the same sample of the pixel before
// (TIFF's horizontal predictor) when `predicted`.
Bands TiffStrips(const qz::io::FileHeader& header, const std::vector<uint8_t>& samples,
                 bool predicted) {
  const size_t row_bytes = header.RowBytes();
  const int64_t strip_rows =
      std::clamp<int64_t>(int64_t((256 << 10) / row_bytes), 1, header.height);
  const size_t channels = header.channels.size();
  Bands strips;
  for (int64_t first = 0; first < header.height; first += strip_rows) {
    const int64_t last = std::min(header.height, first + strip_rows);
    std::vector<uint8_t> strip(samples.begin() + long(size_t(first) * row_bytes),
                               samples.begin() + long(size_t(last) * row_bytes));
    if (predicted)
      for (size_t r = 0; r < size_t(last - first); ++r) {
        uint8_t* row = strip.data() + r * row_bytes;
        const size_t count = size_t(header.width) * channels;
        if (header.type == qz::io::SampleType::kU16) {
          auto* s = reinterpret_cast<uint16_t*>(row);
          for (size_t i = count; i-- > channels;) s[i] = uint16_t(s[i] - s[i - channels]);
        } else {
          for (size_t i = count; i-- > channels;) row[i] = uint8_t(row[i] - row[i - channels]);
        }
      }
    strips.push_back(std::move(strip));
  }
  return strips;
}

// PNG's bands with rows filtered as `auto` filters them (none, sub, up) or with all five types.
enum class Cut { kPng, kPngAllFilters, kTiffPredicted, kTiff };

// One frame's bands at a time: the rows run frame by frame, so the last one made is kept.
const Bands& BandsOf(const FrameKind& f, Cut cut) {
  static std::optional<std::pair<std::string, Cut>> kept_for;
  static Bands kept;
  if (kept_for && kept_for->first == f.name && kept_for->second == cut) return kept;
  kept.clear();
  std::vector<uint8_t> samples;
  const qz::io::FileHeader header = MakeFrame(f, &samples);
  kept = cut == Cut::kPng             ? PngBands(header, samples, qz::io::Compression::kAuto)
         : cut == Cut::kPngAllFilters ? PngBands(header, samples, qz::io::Compression::kSmall)
                                      : TiffStrips(header, samples, cut == Cut::kTiffPredicted);
  kept_for.emplace(f.name, cut);
  return kept;
}

void Finish(benchmark::State& state, const Bands& bands, size_t out) {
  size_t in = 0;
  for (const auto& band : bands) in += band.size();
  state.SetItemsProcessed(state.iterations() * int64_t(in));
  state.counters["bytes"] = double(out);
}

// zlib at `level` with `strategy`, its hash chains searched `chain` links deep where not 0 (with
// level 6's other limits).
void BM_Zlib(benchmark::State& state, FrameKind f, Cut cut, int level, int strategy, int chain) {
  const Bands& bands = BandsOf(f, cut);
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&z, uLong(bands[0].size())) + 1024);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& band : bands) {
      deflateReset(&z);
      if (chain) deflateTune(&z, 8, 16, 128, chain);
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

void BM_Libdeflate(benchmark::State& state, FrameKind f, Cut cut, int level) {
  const Bands& bands = BandsOf(f, cut);
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), bands[0].size()));
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& band : bands)
      total += libdeflate_deflate_compress(compressor.get(), band.data(), band.size(), out.data(),
                                           out.size());
  }
  Finish(state, bands, total);
}

// ISA-L's streaming deflate at `level` (0 to 3): PNG's bands each end with a full flush, as bands
// that join into one stream must; TIFF's strips are each a zlib stream of their own.
void BM_Isal(benchmark::State& state, FrameKind f, Cut cut, int level) {
  static constexpr uint32_t kLevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                              ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
  const Bands& bands = BandsOf(f, cut);
  std::vector<uint8_t> level_buffer(kLevelBuffer[level]);
  size_t largest = 0;
  for (const auto& band : bands) largest = std::max(largest, band.size());
  std::vector<uint8_t> out(largest + largest / 8 + 1024);
  isal_zstream z;
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& band : bands) {
      isal_deflate_init(&z);
      z.level = uint32_t(level);
      z.level_buf = level_buffer.data();
      z.level_buf_size = uint32_t(level_buffer.size());
      const bool png = cut == Cut::kPng || cut == Cut::kPngAllFilters;
      z.gzip_flag = png ? IGZIP_DEFLATE : IGZIP_ZLIB;
      z.end_of_stream = !png;
      z.flush = png ? FULL_FLUSH : NO_FLUSH;
      z.next_in = const_cast<uint8_t*>(band.data());
      z.avail_in = uint32_t(band.size());
      z.next_out = out.data();
      z.avail_out = uint32_t(out.size());
      isal_deflate(&z);
      total += z.total_out;
    }
  }
  Finish(state, bands, total);
}

void Register() {
  constexpr FrameKind kFrames[] = {
      {Kind::kCopied, Alpha::kNone, 8, "copied"},
      {Kind::kThresholded, Alpha::kNone, 8, "thresholded"},
      {Kind::kBlended, Alpha::kNone, 8, "blended"},
      {Kind::kThresholded, Alpha::kTwoLevel, 8, "thresholded-two-level-alpha"},
      {Kind::kThresholded, Alpha::kSmooth, 8, "thresholded-smooth-alpha"},
      {Kind::kThresholded, Alpha::kNone, 16, "thresholded-16"},
      {Kind::kThresholded, Alpha::kTwoLevel, 16, "thresholded-two-level-alpha-16"},
      {Kind::kThresholded, Alpha::kSmooth, 16, "thresholded-smooth-alpha-16"},
  };
  for (const FrameKind& f : kFrames) {
    const std::string png = std::string("deflate/") + f.name + "/";
    for (int level : {1, 2, 3, 4, 6, 9})
      benchmark::RegisterBenchmark((png + "zlib-" + std::to_string(level)).c_str(), BM_Zlib, f,
                                   Cut::kPng, level, Z_DEFAULT_STRATEGY, 0);
    for (int chain : {16, 40})
      benchmark::RegisterBenchmark((png + "zlib-6-chain-" + std::to_string(chain)).c_str(),
                                   BM_Zlib, f, Cut::kPng, 6, Z_DEFAULT_STRATEGY, chain);
    benchmark::RegisterBenchmark((png + "zlib-rle").c_str(), BM_Zlib, f, Cut::kPng, 1, Z_RLE, 0);
    for (int level : {1, 2, 4, 6, 9, 12})
      benchmark::RegisterBenchmark((png + "libdeflate-" + std::to_string(level)).c_str(),
                                   BM_Libdeflate, f, Cut::kPng, level);
    for (int level : {0, 1, 2, 3})
      benchmark::RegisterBenchmark((png + "isal-" + std::to_string(level)).c_str(), BM_Isal, f,
                                   Cut::kPng, level);
    for (int level : {1, 3}) {
      benchmark::RegisterBenchmark((png + "five-filters/isal-" + std::to_string(level)).c_str(),
                                   BM_Isal, f, Cut::kPngAllFilters, level);
    }
    for (int level : {4, 6})
      benchmark::RegisterBenchmark((png + "five-filters/zlib-" + std::to_string(level)).c_str(),
                                   BM_Zlib, f, Cut::kPngAllFilters, level, Z_DEFAULT_STRATEGY, 0);
    const std::string tiff = std::string("deflate-tiff/") + f.name + "/";
    if (f.kind != Kind::kThresholded) {
      // What `auto` writes of a strip that is not two-level, beside ISA-L's fastest.
      benchmark::RegisterBenchmark((tiff + "predictor/libdeflate-1").c_str(), BM_Libdeflate, f,
                                   Cut::kTiffPredicted, 1);
      benchmark::RegisterBenchmark((tiff + "predictor/isal-1").c_str(), BM_Isal, f,
                                   Cut::kTiffPredicted, 1);
    } else {
      for (int level : {1, 2, 3, 4, 6, 8})
        benchmark::RegisterBenchmark(
            (tiff + "predictor/libdeflate-" + std::to_string(level)).c_str(), BM_Libdeflate, f,
            Cut::kTiffPredicted, level);
      benchmark::RegisterBenchmark((tiff + "predictor/zlib-6").c_str(), BM_Zlib, f,
                                   Cut::kTiffPredicted, 6, Z_DEFAULT_STRATEGY, 0);
      for (int level : {1, 6})
        benchmark::RegisterBenchmark((tiff + "none/libdeflate-" + std::to_string(level)).c_str(),
                                     BM_Libdeflate, f, Cut::kTiff, level);
      for (int level : {1, 2, 3}) {
        benchmark::RegisterBenchmark((tiff + "predictor/isal-" + std::to_string(level)).c_str(),
                                     BM_Isal, f, Cut::kTiffPredicted, level);
        benchmark::RegisterBenchmark((tiff + "none/isal-" + std::to_string(level)).c_str(),
                                     BM_Isal, f, Cut::kTiff, level);
      }
    }
  }
}
const bool kRegistered = (Register(), true);

}  // namespace
