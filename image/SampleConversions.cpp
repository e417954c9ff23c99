// SPDX-License-Identifier: GPL-2.0-or-later
// The conversions between file samples and frames' pixels, chosen once a frame by type and
// run in bands on the pool; 16-bit codes through the host's range, with the odd codes kept.
#include "SampleConversions.h"

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>

#include "../support/QuotedName.h"
#include "../support/Scale16.h"
#include "Rows16.h"

namespace qz::io {

namespace {

using qz::support::FileValueOf16;
using qz::support::HostValueOf16;

// How a frame's channels are stored at each pixel type, and their 0..1 scale.
struct Frame8 {
  using Pixel = Pixel8;
  using Value = uint8_t;
  static constexpr float kWhite = 255;
};
struct Frame16 {
  using Pixel = Pixel16;
  using Value = uint16_t;
  static constexpr float kWhite = 32768;
};
struct FrameFloat {
  using Pixel = PixelFloat;
  using Value = float;
  static constexpr float kWhite = 1;
};

// How file samples are stored, and their 0..1 scale.
template <SampleType kType>
struct Stored;
template <>
struct Stored<SampleType::kU8> {
  using Value = uint8_t;
  static constexpr float kWhite = 255;
};
template <>
struct Stored<SampleType::kU16> {
  using Value = uint16_t;
  static constexpr float kWhite = 65535;
};
template <>
struct Stored<SampleType::kHalf> {
  using Value = Imath::half;
  static constexpr float kWhite = 1;
};
template <>
struct Stored<SampleType::kFloat> {
  using Value = float;
  static constexpr float kWhite = 1;
};

// `v` on a scale from 0 to `to_white`, from one whose white is `from_white`: integers rounded
// and clamped (NaN to 0), floats scaled and never clamped.
template <typename To>
To Rescale(float v, float from_white, float to_white) {
  const float scaled = v * (to_white / from_white);
  if constexpr (std::is_integral_v<To>) {
    if (!(scaled > 0)) return 0;
    return scaled >= to_white ? static_cast<To>(to_white) : static_cast<To>(scaled + 0.5f);
  } else {
    return To(scaled);
  }
}

// A file sample as a frame value: exact where the depths match, 16-bit codes as the host maps
// them, the rest through the 0..1 scale.
template <typename F, SampleType kType>
typename F::Value In(typename Stored<kType>::Value v) {
  using S = Stored<kType>;
  if constexpr (std::is_same_v<F, Frame16> && kType == SampleType::kU16)
    return HostValueOf16(v);
  else if constexpr (std::is_same_v<F, Frame8> && kType == SampleType::kU8)
    return v;
  else
    return Rescale<typename F::Value>(static_cast<float>(v), S::kWhite, F::kWhite);
}

// A frame value as a file sample, the inverse of In where it is exact.
template <typename F, SampleType kType>
typename Stored<kType>::Value Out(typename F::Value v) {
  using S = Stored<kType>;
  if constexpr (std::is_same_v<F, Frame16> && kType == SampleType::kU16)
    return FileValueOf16(v);
  else if constexpr (std::is_same_v<F, Frame8> && kType == SampleType::kU8)
    return v;
  else if constexpr (std::is_same_v<F, Frame16> && kType == SampleType::kU8)
    return static_cast<uint8_t>((std::min<unsigned>(v, 32768) * 255 + 16384) / 32768);
  else if constexpr (std::is_same_v<F, Frame8> && kType == SampleType::kU16)
    return static_cast<uint16_t>(v * 257);
  else
    return typename S::Value(
        Rescale<
            std::conditional_t<std::is_integral_v<typename S::Value>, typename S::Value, float>>(
            static_cast<float>(v), F::kWhite, S::kWhite));
}

// The frame's channel of `slot` (0 alpha, 1 red, 2 green, 3 blue), by index rather than by a
// choice at every sample: a pixel's four channels lie in that order, one after another.
template <typename Pixel>
auto& Channel(Pixel& p, int slot) {
  using Value = std::remove_reference_t<decltype((p.alpha))>;
  static_assert(sizeof(Pixel) == 4 * sizeof(Value) && offsetof(Pixel, alpha) == 0 &&
                offsetof(Pixel, blue) == 3 * sizeof(Value));
  return reinterpret_cast<Value*>(&p)[slot];
}

// Each of `width` pixels' four bytes as one word rotated left by kLeft bits: 8 turns a file's R,
// G, B, A into the frame's A, R, G, B, and 24 back; a loop that vectorises.
template <int kLeft>
void RotatePixels(const void* in, void* out, int64_t width) {
  static_assert(std::endian::native == std::endian::little, "a pixel's first byte lowest");
  for (int64_t x = 0; x < width; ++x) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(in) + 4 * x, 4);
    word = std::rotl(word, kLeft);
    std::memcpy(static_cast<uint8_t*>(out) + 4 * x, &word, 4);
  }
}

// For each file channel in the header's order, the frame slot it holds.
std::vector<int> SlotsOf(const ChannelLayout& layout, size_t channels) {
  std::vector<int> slots(channels);
  slots[static_cast<size_t>(layout.blue)] = 3;
  slots[static_cast<size_t>(layout.green)] = 2;
  slots[static_cast<size_t>(layout.red)] = 1;  // a grey file's Y is written from red
  if (layout.alpha >= 0) slots[static_cast<size_t>(layout.alpha)] = 0;
  return slots;
}

// Calls action(F{}, std::integral_constant<SampleType, T>{}) for a pixel type and sample type,
// so that the conversions are chosen once a frame rather than at every sample.
template <typename Action>
void WithTypes(PixelType pixels, SampleType type, Action&& action) {
  const auto with_type = [&](auto frame) {
    switch (type) {
      case SampleType::kU8:
        return action(frame, std::integral_constant<SampleType, SampleType::kU8>{});
      case SampleType::kU16:
        return action(frame, std::integral_constant<SampleType, SampleType::kU16>{});
      case SampleType::kHalf:
        return action(frame, std::integral_constant<SampleType, SampleType::kHalf>{});
      case SampleType::kFloat:
        return action(frame, std::integral_constant<SampleType, SampleType::kFloat>{});
    }
  };
  switch (pixels) {
    case PixelType::k8: return with_type(Frame8{});
    case PixelType::k16: return with_type(Frame16{});
    case PixelType::kFloat: return with_type(FrameFloat{});
  }
}

// The rows of a frame `width` pixels wide that are worth converting on a thread of their own:
// about 4K pixels, so that a narrow frame's bands are not spread a few pixels per thread, while
// a band of wide rows still spreads over every thread.
int64_t RowsPerThread(int64_t width) {
  return std::max<int64_t>(1, (int64_t{4} << 10) / std::max<int64_t>(width, 1));
}

void PollStop(StopCheck should_stop, const std::string& path) {
  if (should_stop && should_stop()) throw StopRequested(QuotedName(path) + ": stopped");
}

}  // namespace

ParallelRowsFn ParallelOn(qz::support::ThreadPool* pool, int64_t least) {
  return [pool, least](int64_t top, int64_t bottom,
                       const std::function<void(int64_t, int64_t)>& band) {
    const int64_t rows = bottom - top;
    if (pool == nullptr || pool->size() == 1 || rows <= least) return band(top, bottom);
    // A few pieces per thread, so that a thread slowed by others on its core is made up for.
    const int pieces = static_cast<int>(std::min<int64_t>(rows / least, pool->size() * 4));
    // The pool's workers must not unwind: the first exception is kept and rethrown here.
    std::mutex mutex;
    std::exception_ptr error;
    pool->ParallelFor(pieces, [&](int i) {
      try {
        band(top + rows * i / pieces, top + rows * (i + 1) / pieces);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  };
}

FrameSink::FrameSink(Image& image, const ChannelLayout& layout, const ReadOptions& options,
                     const std::string& path, int64_t top)
    : image_(image),
      top_(top),
      layout_(layout),
      options_(options),
      path_(path),
      rgb_(image.header.channels.size() == 3 && layout.red == 0 && layout.green == 1 &&
           layout.blue == 2),
      rgba_(image.header.channels.size() == 4 && layout.red == 0 && layout.green == 1 &&
            layout.blue == 2 && layout.alpha == 3),
      parallel_(ParallelOn(options.pool, RowsPerThread(image.header.width))) {}

template <typename F, SampleType kType>
void FrameSink::UnpackRow(int64_t y, const uint8_t* bytes) {
  const auto* in = reinterpret_cast<const typename Stored<kType>::Value*>(bytes);
  auto* out = reinterpret_cast<typename F::Pixel*>(image_.frame.Row(y - top_));
  const size_t channels = image_.header.channels.size();
  const ChannelLayout l = layout_;
  uint64_t* odd = image_.odd_codes.empty() ? nullptr : image_.odd_codes.Row(y - top_);
  if constexpr (std::is_same_v<F, Frame16> && kType == SampleType::kU16) {
    const int sources[] = {l.alpha, l.red, l.green, l.blue};
    return HostRow16(in, channels, sources, image_.header.width,
                     reinterpret_cast<uint16_t*>(out), odd);
  }
  if constexpr (std::is_same_v<F, Frame8> && kType == SampleType::kU8)
    if (rgba_) return RotatePixels<8>(in, out, image_.header.width);
  if (rgb_) {  // the commonest layout, channels at fixed places, so that it vectorises
    for (int64_t x = 0; x < image_.header.width; ++x, in += 3) {
      out[x].red = In<F, kType>(in[0]);
      out[x].green = In<F, kType>(in[1]);
      out[x].blue = In<F, kType>(in[2]);
      out[x].alpha = static_cast<typename F::Value>(F::kWhite);
    }
    return;
  }
  for (int64_t x = 0; x < image_.header.width; ++x, in += channels) {
    auto& p = out[x];
    p.red = In<F, kType>(in[l.red]);
    p.green = In<F, kType>(in[l.green]);
    p.blue = In<F, kType>(in[l.blue]);
    p.alpha =
        l.alpha >= 0 ? In<F, kType>(in[l.alpha]) : static_cast<typename F::Value>(F::kWhite);
  }
}

void FrameSink::Take(int64_t first, int64_t rows, const void* samples, size_t stride) {
  PollStop(options_.should_stop, path_);
  if (first < top_ || rows < 0 || first + rows > top_ + image_.frame.height())
    throw ToolError(QuotedName(path_) + ": the decoder gave rows outside the frame");
  WithTypes(image_.frame.type(), image_.header.type, [&](auto frame, auto type) {
    parallel_(first, first + rows, [&](int64_t top, int64_t bottom) {
      for (int64_t y = top; y < bottom; ++y)
        UnpackRow<decltype(frame), decltype(type)::value>(
            y, static_cast<const uint8_t*>(samples) + static_cast<size_t>(y - first) * stride);
    });
  });
  rows_taken_ += rows;
}

FrameSource::FrameSource(const Frame& result, const Image* source,
                         const FileHeader& header, const WriteOptions& options,
                         const std::string& path, int64_t top)
    : result_(result),
      top_(top),
      source_(source),
      header_(header),
      options_(options),
      path_(path),
      slots_(SlotsOf(LayoutOfChannels(header.channels, path), header.channels.size())),
      restore_(source && source->WriteReadsFrame() && header.type == SampleType::kU16 &&
               result.type() == PixelType::k16 && source->frame.type() == PixelType::k16),
      rgb_(slots_ == std::vector<int>{1, 2, 3}),
      rgba_(slots_ == std::vector<int>{1, 2, 3, 0}),
      parallel_(ParallelOn(options.pool)),
      parallel_rows_(ParallelOn(options.pool, RowsPerThread(header.width))) {}

template <typename F, SampleType kType>
void FrameSource::PackRow(int64_t y, uint8_t* bytes) const {
  auto* out = reinterpret_cast<typename Stored<kType>::Value*>(bytes);
  const int64_t row = y - top_;
  const auto* in = reinterpret_cast<const typename F::Pixel*>(result_.Row(row));
  const size_t channels = slots_.size();
  if constexpr (std::is_same_v<F, Frame16> && kType == SampleType::kU16) {
    return FileRow16(reinterpret_cast<const uint16_t*>(in),
                     restore_ ? reinterpret_cast<const uint16_t*>(source_->frame.Row(row))
                              : nullptr,
                     restore_ ? source_->odd_codes.Row(row) : nullptr, slots_.data(), channels,
                     header_.width, out);
  }
  if constexpr (std::is_same_v<F, Frame8> && kType == SampleType::kU8)
    if (rgba_) return RotatePixels<24>(in, out, header_.width);
  if (rgb_) {  // the commonest layout, channel by name, so that the loop vectorises
    for (int64_t x = 0; x < header_.width; ++x, out += 3) {
      out[0] = Out<F, kType>(in[x].red);
      out[1] = Out<F, kType>(in[x].green);
      out[2] = Out<F, kType>(in[x].blue);
    }
    return;
  }
  for (int64_t x = 0; x < header_.width; ++x, out += channels)
    for (size_t c = 0; c < channels; ++c) out[c] = Out<F, kType>(Channel(in[x], slots_[c]));
}

void FrameSource::Give(int64_t first, int64_t rows, void* samples, size_t stride) const {
  PollStop(options_.should_stop, path_);
  WithTypes(result_.type(), header_.type, [&](auto frame, auto type) {
    parallel_rows_(first, first + rows, [&](int64_t top, int64_t bottom) {
      for (int64_t y = top; y < bottom; ++y)
        PackRow<decltype(frame), decltype(type)::value>(
            y, static_cast<uint8_t*>(samples) + static_cast<size_t>(y - first) * stride);
    });
  });
}

}  // namespace qz::io
