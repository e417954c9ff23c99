// SPDX-License-Identifier: GPL-2.0-or-later
// PNG encoding on every core: each band of rows is filtered and deflated on its own, ends on a
// byte boundary (a sync flush), and goes out as its own IDAT chunk as soon as the bands before it
// have; the zlib trailer's Adler-32 is combined from the bands' in order.
#include "PngEncoder.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IsalStream.h"
#include "TwoLevel.h"

namespace qz::io {

namespace {

void PutBig32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// One chunk, length, type, data and CRC, as bytes.
std::vector<uint8_t> Chunk(const char type[4], const uint8_t* data, size_t bytes) {
  std::vector<uint8_t> chunk(12 + bytes);
  PutBig32(chunk.data(), static_cast<uint32_t>(bytes));
  std::memcpy(&chunk[4], type, 4);
  if (bytes) std::memcpy(&chunk[8], data, bytes);
  PutBig32(&chunk[8 + bytes],
           static_cast<uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(bytes + 4))));
  return chunk;
}

std::vector<uint8_t> Big32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  size_t i = 0;
  for (uint32_t v : values) PutBig32(&bytes[4 * i++], v);
  return bytes;
}

// What the compression setting means for PNG. The effect writes two-level frames: choosing each
// row's filter among none, sub and up (by the least sum of absolute differences) turns their runs
// into zeros that deflate packs tightly, smaller on them than with average and Paeth too, and
// twice as fast to decode. Smaller files of other frames take all five and zlib's best.
// How one band is deflated: by zlib at `level` with `strategy` and at most `chain` links of its
// hash chains searched (0: the level's own), or, `isal`, by ISA-L at `level` (1 to 3).
struct Method {
  int level;
  int strategy = Z_DEFAULT_STRATEGY;
  int chain = 0;
  bool isal = false;
  bool operator==(const Method&) const = default;
};

// Under `auto`, a two-level band whose alpha takes at most two values too is deflated with
// zlib's run-length strategy: on thresholded frames four times as fast as level 6, for a file
// within 1% of its size (smaller on some); one whose alpha is smooth (a matte) is 40% larger so,
// and takes level 6 with zlib's hash chains cut from 128 to 40 links: on a 1080p photograph under
// a radial matte 1.4 times as fast as level 6 for a file 12% larger (7% on 4K), 0.92 times
// ffmpeg's file and 0.81 times vips's, where level 5 writes a quarter more and ISA-L's deflate a
// half more. A band that is not two-level (blended or copied) costs a few times more at level 6
// than at a fast level, for a file a few percent smaller: it takes ISA-L's level 1, which on
// every kind of band writes less than zlib's level 1 (7% to 10% less on a copied or blended 4K
// photograph) four to eight times as fast, and which `fast` takes too.
struct Effort {
  Method method;
  int filters;                  // the filter types each row chooses from: 1 is none alone
  std::optional<Method> other;  // for a band whose first rows are not two-level
  // For a two-level band whose alpha is two-level too, where it packs the band's first filtered
  // rows about as small as `method` does.
  std::optional<Method> runs;
  std::optional<Method> matte;  // for a two-level band whose alpha is not
};
Effort EffortOf(Compression compression) {
  constexpr Method kIsalFastest{.level = 1, .isal = true};
  switch (compression) {
    case Compression::kNone: return {{0}, 1};
    case Compression::kFast: return {kIsalFastest, 3};
    case Compression::kSmall: return {{9}, 5};
    case Compression::kAuto: break;
  }
  return {{6}, 3, kIsalFastest, Method{6, Z_RLE}, Method{6, Z_DEFAULT_STRATEGY, 40}};
}

inline uint8_t Paeth(int a, int b, int c) {
  // As the PNG standard writes it, without branches so that it vectorises.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Filter type `kFilter` (none, sub, up, average, Paeth) applied to byte `i` of a row, given the
// byte to its left (a), above (b) and above-left (c).
template <int kFilter>
uint8_t Filtered(uint8_t x, uint8_t a, uint8_t b, uint8_t c) {
  if constexpr (kFilter == 0) return x;
  if constexpr (kFilter == 1) return static_cast<uint8_t>(x - a);
  if constexpr (kFilter == 2) return static_cast<uint8_t>(x - b);
  if constexpr (kFilter == 3) return static_cast<uint8_t>(x - ((a + b) >> 1));
  if constexpr (kFilter == 4) return static_cast<uint8_t>(x - Paeth(a, b, c));
}

// Calls each(i, filtered byte) for every byte of a row filtered with one type; the first pixel,
// which has nothing to its left, apart, so that the loop over the rest vectorises.
template <int kFilter, typename Each>
void ForEachFiltered(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t bpp,
                     Each&& each) {
  const size_t first = std::min(bpp, bytes);
  for (size_t i = 0; i < first; ++i) each(i, Filtered<kFilter>(row[i], 0, previous[i], 0));
  for (size_t i = first; i < bytes; ++i)
    each(i, Filtered<kFilter>(row[i], row[i - bpp], previous[i], previous[i - bpp]));
}

// The sums of a row's bytes' magnitudes as signed values filtered with each of the first
// kFilters types, in one pass over the row: the usual estimate of how well it will deflate.
template <int kFilters>
void CostsOf(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t bpp,
             uint64_t* costs) {
  const auto add = [&]<int... kType>(std::integer_sequence<int, kType...>, uint8_t x, uint8_t a,
                                      uint8_t b, uint8_t c) {
    ((costs[kType] +=
      static_cast<uint64_t>(std::abs(static_cast<int8_t>(Filtered<kType>(x, a, b, c))))),
     ...);
  };
  constexpr auto kTypes = std::make_integer_sequence<int, kFilters>{};
  std::fill(costs, costs + kFilters, uint64_t{0});
  const size_t first = std::min(bpp, bytes);
  for (size_t i = 0; i < first; ++i) add(kTypes, row[i], 0, previous[i], 0);
  for (size_t i = first; i < bytes; ++i)
    add(kTypes, row[i], row[i - bpp], previous[i], previous[i - bpp]);
}

#if defined(__SSE2__)
// The costs of none, sub and up, sixteen bytes at a time: a byte's magnitude as a signed value is
// the lesser of it and its negation as unsigned ones, and psadbw sums them.
template <>
void CostsOf<3>(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t bpp,
                uint64_t* costs) {
  const size_t first = std::min(bpp, bytes);
  const auto magnitude = [](uint8_t v) { return uint64_t(std::abs(int(int8_t(v)))); };
  costs[0] = costs[1] = costs[2] = 0;
  for (size_t i = 0; i < first; ++i) {
    costs[0] += magnitude(row[i]);
    costs[1] += magnitude(row[i]);
    costs[2] += magnitude(uint8_t(row[i] - previous[i]));
  }
  const __m128i zero = _mm_setzero_si128();
  const auto sum = [zero](__m128i d) {
    return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(zero, d)), zero);
  };
  __m128i none = zero, sub = zero, up = zero;
  size_t i = first;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
    none = _mm_add_epi64(none, sum(x));
    sub = _mm_add_epi64(sub, sum(_mm_sub_epi8(x, a)));
    up = _mm_add_epi64(up, sum(_mm_sub_epi8(x, b)));
  }
  const auto total = [](__m128i v) {
    return uint64_t(_mm_cvtsi128_si64(v)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  };
  costs[0] += total(none);
  costs[1] += total(sub);
  costs[2] += total(up);
  for (; i < bytes; ++i) {
    costs[0] += magnitude(row[i]);
    costs[1] += magnitude(uint8_t(row[i] - row[i - bpp]));
    costs[2] += magnitude(uint8_t(row[i] - previous[i]));
  }
}
#endif

template <int kFilter>
void FilterInto(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t bpp,
                uint8_t* out) {
  ForEachFiltered<kFilter>(row, previous, bytes, bpp, [out](size_t i, uint8_t f) { out[i] = f; });
}

constexpr void (*kFilterInto[])(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*) = {
    FilterInto<0>, FilterInto<1>, FilterInto<2>, FilterInto<3>, FilterInto<4>};

// Filters `row` (with `previous`, zeros above the first row) into `out`: a filter byte, then the
// row, filtered with the cheapest of the first `filters` types. `bpp` is bytes per pixel. The
// types are costed first and only the chosen one written, so that no row is held five times.
void FilterRow(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t bpp, int filters,
               uint8_t* out) {
  int best = 0;
  if (filters > 1) {
    uint64_t costs[5];
    if (filters == 3)
      CostsOf<3>(row, previous, bytes, bpp, costs);
    else
      CostsOf<5>(row, previous, bytes, bpp, costs);
    uint64_t best_cost = UINT64_MAX;
    for (int filter = 0; filter < filters; ++filter)
      if (costs[filter] < best_cost) best_cost = costs[filter], best = filter;
  }
  out[0] = static_cast<uint8_t>(best);
  kFilterInto[best](row, previous, bytes, bpp, out + 1);
}

// IDAT chunks are at most this long, well inside PNG's 2^31 - 1.
constexpr size_t kMaxIdatBytes = size_t{1} << 30;

// One band's deflate output, the CRC of each IDAT chunk it fills, and what the trailer needs.
struct Band {
  std::vector<uint8_t> deflated;
  std::vector<uint32_t> crcs;  // of "IDAT" and each kMaxIdatBytes piece of `deflated`
  uint32_t adler = 1;
  size_t raw_bytes = 0;
  bool done = false;
};

// How a call to Deflater::Deflate ends: with more to come, on a byte boundary (a sync flush, so
// that another stream may follow), or the stream's last block.
enum class Flush { kNone, kSync, kFinish };

// A raw deflate stream by one method, reset for each band it encodes, so that a thread's bands
// share one allocation of the deflater's window and tables.
class Deflater {
 public:
  explicit Deflater(const Method& method) : method_(method) {
    if (method.isal) {
      isal_.emplace(method.level, false);
      return;
    }
    if (deflateInit2(&z_, method.level, Z_DEFLATED, -15, 8, method.strategy) != Z_OK)
      throw std::bad_alloc();
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (!method_.isal) deflateEnd(&z_);
  }

  // Starts a new stream.
  void Reset() {
    if (method_.isal) {
      isal_->Reset();
      return;
    }
    deflateReset(&z_);  // which restores the level's own chain
    // With the level's other limits, as zlib's table has them for level 6.
    if (method_.chain != 0) deflateTune(&z_, 8, 16, 128, method_.chain);
  }

  // Deflates `bytes` bytes at `data` into `out` after its first `used` bytes, growing it as
  // needed; returns the bytes of `out` used.
  size_t Deflate(const uint8_t* data, size_t bytes, Flush flush, std::vector<uint8_t>& out,
                 size_t used) {
    const auto room = [&] {
      if (out.size() - used < 64 + bytes / 2) out.resize(out.size() * 2 + bytes + 1024);
      return static_cast<uint32_t>(std::min<size_t>(out.size() - used, UINT32_MAX));
    };
    if (method_.isal) {
      isal_zstream& z = isal_->stream();
      z.next_in = const_cast<uint8_t*>(data);
      z.avail_in = static_cast<uint32_t>(bytes);
      z.end_of_stream = flush == Flush::kFinish;
      z.flush = flush == Flush::kSync ? SYNC_FLUSH : NO_FLUSH;
      do {
        z.avail_out = room();
        z.next_out = out.data() + used;
        if (isal_deflate(&z) != COMP_OK) throw std::logic_error("ISA-L's deflate failed");
        used = static_cast<size_t>(z.next_out - out.data());
      } while (z.avail_in != 0 || z.avail_out == 0 ||
               (flush == Flush::kFinish && z.internal_state.state != ZSTATE_END));
      return used;
    }
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(bytes);
    const int zlib_flush = flush == Flush::kFinish ? Z_FINISH
                           : flush == Flush::kSync ? Z_SYNC_FLUSH
                                                   : Z_NO_FLUSH;
    do {
      z_.avail_out = room();
      z_.next_out = out.data() + used;
      deflate(&z_, zlib_flush);
      used = static_cast<size_t>(z_.next_out - out.data());
    } while (z_.avail_in != 0 || z_.avail_out == 0);
    return used;
  }

 private:
  Method method_;
  z_stream z_{};
  std::optional<IsalStream> isal_;
};

// One thread's deflaters, one for each method it has needed (at most three).
class Deflaters {
 public:
  Deflater& Reset(const Method& method) {
    for (Kept& kept : kept_) {
      if (!kept.deflater) {
        kept.method = method;
        kept.deflater = std::make_unique<Deflater>(method);
      }
      if (kept.method == method) {
        kept.deflater->Reset();
        return *kept.deflater;
      }
    }
    throw std::logic_error("more deflaters than an effort has");
  }

 private:
  struct Kept {
    Method method{0};
    std::unique_ptr<Deflater> deflater;  // ISA-L's is 80 KiB, too much for a thread's stack
  };
  Kept kept_[3];
};

// Whether `method` deflates `bytes` bytes at `sample` to at most a twentieth more than `than`.
bool DeflatesAsSmall(Deflaters& deflaters, const uint8_t* sample, size_t bytes,
                     const Method& method, const Method& than) {
  std::vector<uint8_t> out;
  const auto deflated = [&](const Method& by) {
    return deflaters.Reset(by).Deflate(sample, bytes, Flush::kFinish, out, 0);
  };
  return deflated(method) * 20 <= deflated(than) * 21;
}

// Filtered rows are deflated this many bytes at a time (at level 0 row by row: only there does
// zlib's output depend on how its input is cut, stored blocks ending where the input does), and
// rows are packed about as many bytes at a time, so that narrow rows cost no call each; the first
// pack of a band is what `auto` judges the band by.
constexpr size_t kDeflateInput = kTwoLevelSample;

// Filters and deflates rows [first, last) as an independent raw deflate stream; the last band
// finishes the stream, the others end with a sync flush so that the next one starts on a byte.
void EncodeBand(const FileHeader& header, const RowSource& rows, const Effort& effort,
                int64_t first, int64_t last, bool final_band, Deflaters& deflaters, Band& band) {
  const size_t row_bytes = header.RowBytes();
  const size_t bpp = header.PixelBytes();
  const bool swap = header.type == SampleType::kU16;  // PNG samples are big-endian
  const auto to_big_endian = [&](uint8_t* row) {
    if (swap)
      for (size_t i = 0; i + 1 < row_bytes; i += 2) std::swap(row[i], row[i + 1]);
  };
  const int64_t packed_rows =
      std::clamp<int64_t>(int64_t(kDeflateInput / row_bytes), 1, last - first);
  // The row above the first packed one, then the packed rows.
  std::vector<uint8_t> packed(row_bytes * size_t(packed_rows + 1));
  if (first > 0) {
    rows.Give(first - 1, 1, packed.data(), row_bytes);
    to_big_endian(packed.data());
  }
  std::vector<uint8_t> filtered;
  const size_t deflate_at = effort.method.level == 0 ? 1 : kDeflateInput;
  filtered.reserve(std::max(deflate_at, row_bytes + 1) + row_bytes + 1);
  const int64_t first_count = std::min(packed_rows, last - first);
  rows.Give(first, first_count, packed.data() + row_bytes, row_bytes);
  const uint8_t* sample = packed.data() + row_bytes;
  const size_t sample_pixels = size_t(first_count) * size_t(header.width);
  const bool other = effort.other && !TwoLevelCheck(header).Take(sample, sample_pixels);
  const bool judged = !other && (effort.runs || effort.matte);
  const bool two_level_alpha = judged && TwoLevelCheck(header, true).Take(sample, sample_pixels);
  Deflater* deflater = nullptr;  // chosen at the first filtered rows
  std::vector<uint8_t>& out = band.deflated;
  size_t used = 0;
  const auto deflate_all = [&](const uint8_t* data, size_t bytes, Flush flush) {
    if (!deflater) {
      // The run-length strategy where it packs the band's first filtered rows about as small as
      // the level does: it does on thresholded photographs with smooth edges, and writes an eighth
      // (8-bit) to a half (16-bit) more than level 6 where grain makes them ragged.
      Method method = effort.method;
      if (other)
        method = *effort.other;
      else if (two_level_alpha && effort.runs &&
               DeflatesAsSmall(deflaters, data, bytes, *effort.runs, effort.method))
        method = *effort.runs;
      else if (judged && !two_level_alpha && effort.matte)
        method = *effort.matte;
      deflater = &deflaters.Reset(method);
    }
    band.adler = libdeflate_adler32(band.adler, data, bytes);  // zlib's value, in SIMD
    band.raw_bytes += bytes;
    used = deflater->Deflate(data, bytes, flush, out, used);
  };
  for (int64_t top = first; top < last; top += packed_rows) {
    const int64_t count = std::min(packed_rows, last - top);
    if (top != first) rows.Give(top, count, packed.data() + row_bytes, row_bytes);
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* previous = packed.data() + size_t(i) * row_bytes;
      uint8_t* row = packed.data() + size_t(i + 1) * row_bytes;
      to_big_endian(row);
      filtered.resize(filtered.size() + row_bytes + 1);
      FilterRow(row, previous, row_bytes, bpp, effort.filters,
                filtered.data() + filtered.size() - row_bytes - 1);
      if (filtered.size() >= deflate_at) {
        deflate_all(filtered.data(), filtered.size(), Flush::kNone);
        filtered.clear();
      }
    }
    // The last packed row is the one above the next pack.
    std::memmove(packed.data(), packed.data() + size_t(count) * row_bytes, row_bytes);
  }
  deflate_all(filtered.data(), filtered.size(), final_band ? Flush::kFinish : Flush::kSync);
  out.resize(used);
  const uint32_t idat = libdeflate_crc32(0, "IDAT", 4);
  for (size_t at = 0; at < used; at += kMaxIdatBytes)
    band.crcs.push_back(
        libdeflate_crc32(idat, out.data() + at, std::min(kMaxIdatBytes, used - at)));
}

// Writes a band's output as its IDAT chunks.
bool WriteIdat(const Band& band, const ByteSink& sink) {
  for (size_t i = 0; i < band.crcs.size(); ++i) {
    const size_t at = i * kMaxIdatBytes, bytes = std::min(kMaxIdatBytes, band.deflated.size() - at);
    uint8_t head[8], crc[4];
    PutBig32(head, static_cast<uint32_t>(bytes));
    std::memcpy(&head[4], "IDAT", 4);
    PutBig32(crc, band.crcs[i]);
    if (!sink(head, 8) || !sink(band.deflated.data() + at, bytes) || !sink(crc, 4)) return false;
  }
  return true;
}

// Writes the signature, the chunks before the pixels, and the zlib header in an IDAT of its own.
bool WriteHead(const FileHeader& header, const Effort& effort, const ByteSink& sink) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool has_alpha = header.channels.size() % 2 == 0;
  const bool grey = header.channels.size() <= 2;
  const uint8_t colour_type = static_cast<uint8_t>((grey ? 0 : 2) | (has_alpha ? 4 : 0));
  std::vector<uint8_t> ihdr =
      Big32s({static_cast<uint32_t>(header.width), static_cast<uint32_t>(header.height)});
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(header.type == SampleType::kU16 ? 16 : 8),
                           colour_type, 0, 0, 0});
  std::vector<std::vector<uint8_t>> chunks{Chunk("IHDR", ihdr.data(), ihdr.size())};
  const auto* png = dynamic_cast<const PngHeader*>(header.codec.get());
  if (!header.icc_profile.empty()) {
    // iCCP: a name, its terminator, the compression method (0, deflate), the deflated profile.
    // The name is the input PNG's own; a profile from another format gets a name of ours.
    const std::string name = png && !png->icc_name.empty() ? png->icc_name : "ICC Profile";
    const size_t start = name.size() + 2;
    uLongf bytes = compressBound(static_cast<uLong>(header.icc_profile.size()));
    std::vector<uint8_t> iccp(start + bytes);
    std::memcpy(iccp.data(), name.c_str(), name.size() + 1);
    compress2(&iccp[start], &bytes, header.icc_profile.data(),
              static_cast<uLong>(header.icc_profile.size()), 9);
    iccp.resize(start + bytes);
    chunks.push_back(Chunk("iCCP", iccp.data(), iccp.size()));
  } else if (png && png->srgb_intent) {
    chunks.push_back(Chunk("sRGB", &*png->srgb_intent, 1));  // PNG allows it only without iCCP
  }
  if (png && png->gamma) {
    const auto bytes = Big32s({*png->gamma});
    chunks.push_back(Chunk("gAMA", bytes.data(), bytes.size()));
  }
  if (png && png->chromaticities) {
    const auto& c = *png->chromaticities;
    const auto bytes = Big32s({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    chunks.push_back(Chunk("cHRM", bytes.data(), bytes.size()));
  }
  if (png && png->pixels_per_unit) {
    auto bytes = Big32s({(*png->pixels_per_unit)[0], (*png->pixels_per_unit)[1]});
    bytes.push_back(png->pixels_per_metre);
    chunks.push_back(Chunk("pHYs", bytes.data(), bytes.size()));
  }
  if (png)
    for (const PngChunk& kept : png->metadata)
      chunks.push_back(Chunk(kept.type.data(), kept.data.data(), kept.data.size()));
  // The zlib header: deflate with a 32K window, and the level's hint.
  const int level = effort.method.level;
  const uint8_t level_hint = level <= 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const uint8_t zlib_header[] = {0x78, static_cast<uint8_t>(level_hint << 6)};
  const uint8_t zlib[] = {
      zlib_header[0], static_cast<uint8_t>(zlib_header[1] + 31 - (0x7800 + zlib_header[1]) % 31)};
  chunks.push_back(Chunk("IDAT", zlib, 2));

  if (!sink(kSignature, sizeof kSignature)) return false;
  for (const auto& chunk : chunks)
    if (!sink(chunk.data(), chunk.size())) return false;
  return true;
}

// Gives rows [first, first + rows) of `source`, but the row above them from `above`: what the
// first band of a group filters against, from the group before.
class RowsBelow final : public RowSource {
 public:
  RowsBelow(const RowSource& source, int64_t first, const std::vector<uint8_t>& above)
      : source_(source), first_(first), above_(above) {}
  void Give(int64_t first, int64_t rows, void* samples, size_t stride) const override {
    if (first == first_ - 1 && rows > 0) {
      std::memcpy(samples, above_.data(), above_.size());
      samples = static_cast<uint8_t*>(samples) + stride;
      ++first;
      --rows;
    }
    if (rows > 0) source_.Give(first, rows, samples, stride);
  }

 private:
  const RowSource& source_;
  int64_t first_;
  const std::vector<uint8_t>& above_;
};

}  // namespace

// Bands of a few dozen rows, about 64 a frame: enough to keep every core busy, long enough that
// restarting the deflate window costs little. The bands depend on the frame alone, never on the
// thread count nor on how the frame is given, so the same frame gives the same file everywhere.
PngBandEncoder::PngBandEncoder(const FileHeader& header, const WriteSettings& settings,
                               ByteSink sink)
    : header_(header),
      settings_(settings),
      sink_(std::move(sink)),
      band_rows_(std::clamp<int64_t>(header.height / 64, 16, 256)),
      above_(header.RowBytes()) {
  ok_ = WriteHead(header_, EffortOf(settings_.compression), sink_);
}

bool PngBandEncoder::Encode(int64_t top, int64_t bottom, const RowSource& rows) {
  if (!ok_) return false;
  const Effort effort = EffortOf(settings_.compression);
  const RowsBelow source(rows, top, above_);
  const int64_t first_band = top / band_rows_;
  const int64_t band_count = (bottom - top + band_rows_ - 1) / band_rows_;
  const int64_t frame_bands = (header_.height + band_rows_ - 1) / band_rows_;
  std::vector<Band> bands(static_cast<size_t>(band_count));
  std::mutex mutex;
  int64_t next_to_write = 0;
  settings_.parallel_rows(0, band_count, [&](int64_t first, int64_t last) {
    Deflaters deflaters;
    for (int64_t b = first; b < last; ++b) {
      Band& band = bands[static_cast<size_t>(b)];
      const int64_t at = top + b * band_rows_;
      EncodeBand(header_, source, effort, at, std::min(bottom, at + band_rows_),
                 first_band + b + 1 == frame_bands, deflaters, band);
      // Whoever finishes the band that is next in the file writes it and every finished one after
      // it, so only bands done out of order wait in memory.
      const std::lock_guard lock(mutex);
      band.done = true;
      while (next_to_write < band_count && bands[static_cast<size_t>(next_to_write)].done) {
        Band& ready = bands[static_cast<size_t>(next_to_write++)];
        adler_ = static_cast<uint32_t>(
            adler32_combine(adler_, ready.adler, static_cast<z_off_t>(ready.raw_bytes)));
        ok_ = ok_ && WriteIdat(ready, sink_);
        std::vector<uint8_t>().swap(ready.deflated);
      }
    }
  });
  // The last row, for the next group's first band to filter against.
  if (ok_ && bottom < header_.height) rows.Give(bottom - 1, 1, above_.data(), above_.size());
  return ok_;
}

bool PngBandEncoder::Finish() {
  if (!ok_) return false;
  const auto trailer = Big32s({adler_});
  const auto end = Chunk("IDAT", trailer.data(), trailer.size());
  const auto iend = Chunk("IEND", nullptr, 0);
  return sink_(end.data(), end.size()) && sink_(iend.data(), iend.size());
}

bool EncodePng(const FileHeader& header, const RowSource& rows, const WriteSettings& settings,
               const ByteSink& sink) {
  PngBandEncoder encoder(header, settings, sink);
  return encoder.Encode(0, header.height, rows) && encoder.Finish();
}

}  // namespace qz::io
