// Reading a file into a world and writing a world out: the checks before allocation, the
// conversions between file samples and host pixels in bands on the pool, and the exact codes.
#include "Image.h"

#include <Imath/half.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <optional>

#include "../effect/Scale16.h"
#include "Formats.h"
#include "PngEncoder.h"
#include "Rows16.h"

namespace qz::io {

namespace {

using qz::effect::FileValueOf16;
using qz::effect::HostValueOf16;

// How the world's channels are stored at each depth, and their 0..1 scale.
struct World8 {
  using Pixel = PF_Pixel8;
  using Value = A_u_char;
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB32;
  static constexpr float kWhite = 255;
};
struct World16 {
  using Pixel = PF_Pixel16;
  using Value = A_u_short;
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB64;
  static constexpr float kWhite = 32768;
};
struct WorldFloat {
  using Pixel = PF_PixelFloat;
  using Value = float;
  static constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB128;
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

// A file sample as a world value: exact where the depths match, 16-bit codes as the host maps
// them, the rest through the 0..1 scale.
template <typename W, SampleType kType>
typename W::Value In(typename Stored<kType>::Value v) {
  using S = Stored<kType>;
  if constexpr (std::is_same_v<W, World16> && kType == SampleType::kU16)
    return HostValueOf16(v);
  else if constexpr (std::is_same_v<W, World8> && kType == SampleType::kU8)
    return v;
  else
    return Rescale<typename W::Value>(static_cast<float>(v), S::kWhite, W::kWhite);
}

// A world value as a file sample, the inverse of In where it is exact.
template <typename W, SampleType kType>
typename Stored<kType>::Value Out(typename W::Value v) {
  using S = Stored<kType>;
  if constexpr (std::is_same_v<W, World16> && kType == SampleType::kU16)
    return FileValueOf16(v);
  else if constexpr (std::is_same_v<W, World8> && kType == SampleType::kU8)
    return v;
  else if constexpr (std::is_same_v<W, World16> && kType == SampleType::kU8)
    return static_cast<uint8_t>((std::min<unsigned>(v, 32768) * 255 + 16384) / 32768);
  else if constexpr (std::is_same_v<W, World8> && kType == SampleType::kU16)
    return static_cast<uint16_t>(v * 257);
  else
    return typename S::Value(
        Rescale<
            std::conditional_t<std::is_integral_v<typename S::Value>, typename S::Value, float>>(
            static_cast<float>(v), W::kWhite, S::kWhite));
}

// The world's channel of `slot` (0 alpha, 1 red, 2 green, 3 blue), by index rather than by a
// choice at every sample: a pixel's four channels lie in that order, one after another.
template <typename Pixel>
auto& Channel(Pixel& p, int slot) {
  using Value = std::remove_reference_t<decltype((p.alpha))>;
  static_assert(sizeof(Pixel) == 4 * sizeof(Value) && offsetof(Pixel, alpha) == 0 &&
                offsetof(Pixel, blue) == 3 * sizeof(Value));
  return reinterpret_cast<Value*>(&p)[slot];
}

// For each file channel in the header's order, the world slot it holds.
std::vector<int> SlotsOf(const ChannelLayout& layout, size_t channels) {
  std::vector<int> slots(channels);
  slots[static_cast<size_t>(layout.blue)] = 3;
  slots[static_cast<size_t>(layout.green)] = 2;
  slots[static_cast<size_t>(layout.red)] = 1;  // a grey file's Y is written from red
  if (layout.alpha >= 0) slots[static_cast<size_t>(layout.alpha)] = 0;
  return slots;
}

// Calls action(W{}, std::integral_constant<SampleType, T>{}) for a world format and sample type,
// so that the conversions are chosen once a frame rather than at every sample.
template <typename Action>
void WithTypes(PF_PixelFormat format, SampleType type, Action&& action) {
  const auto with_type = [&](auto world) {
    switch (type) {
      case SampleType::kU8:
        return action(world, std::integral_constant<SampleType, SampleType::kU8>{});
      case SampleType::kU16:
        return action(world, std::integral_constant<SampleType, SampleType::kU16>{});
      case SampleType::kHalf:
        return action(world, std::integral_constant<SampleType, SampleType::kHalf>{});
      case SampleType::kFloat:
        return action(world, std::integral_constant<SampleType, SampleType::kFloat>{});
    }
  };
  switch (format) {
    case PF_PixelFormat_ARGB32: return with_type(World8{});
    case PF_PixelFormat_ARGB64: return with_type(World16{});
    default: return with_type(WorldFloat{});
  }
}

// Runs bands of at least `least` rows on the pool: one band of fewer rows is not worth a thread.
ParallelRowsFn ParallelOn(qz::support::ThreadPool* pool, int64_t least = 1) {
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

// The rows of a frame `width` pixels wide that are worth converting on a thread of their own:
// about 4K pixels, so that a narrow frame's bands are not spread a few pixels per thread, while
// a band of wide rows still spreads over every thread.
int64_t RowsPerThread(int64_t width) {
  return std::max<int64_t>(1, (int64_t{4} << 10) / std::max<int64_t>(width, 1));
}

void PollStop(StopCheck should_stop, const std::string& path) {
  if (should_stop && should_stop()) throw StopRequested(path + ": stopped");
}

// Unpacks decoded bands into the world, counting the rows so that a codec that gave too few is
// caught rather than leaving rows unwritten.
class WorldSink final : public RowSink {
 public:
  // `top`: the frame's row that is the world's first (a band's).
  WorldSink(Image& image, const ChannelLayout& layout, const ReadOptions& options,
            const std::string& path, int64_t top = 0)
      : image_(image),
        top_(top),
        layout_(layout),
        options_(options),
        path_(path),
        rgb_(image.header.channels.size() == 3 && layout.red == 0 && layout.green == 1 &&
             layout.blue == 2),
        parallel_(ParallelOn(options.pool, RowsPerThread(image.header.width))) {}

  void Take(int64_t first, int64_t rows, const void* samples, size_t stride) override {
    PollStop(options_.should_stop, path_);
    if (first < top_ || rows < 0 || first + rows > top_ + image_.world.height())
      throw ToolError(path_ + ": the decoder gave rows outside the frame");
    WithTypes(image_.world.format(), image_.header.type, [&](auto world, auto type) {
      parallel_(first, first + rows, [&](int64_t top, int64_t bottom) {
        for (int64_t y = top; y < bottom; ++y)
          UnpackRow<decltype(world), decltype(type)::value>(
              y, static_cast<const uint8_t*>(samples) + static_cast<size_t>(y - first) * stride);
      });
    });
    rows_taken_ += rows;
  }

  int threads() const override { return options_.pool ? options_.pool->size() : 1; }

  int64_t rows_taken() const { return rows_taken_; }

 private:
  template <typename W, SampleType kType>
  void UnpackRow(int64_t y, const uint8_t* bytes) {
    const auto* in = reinterpret_cast<const typename Stored<kType>::Value*>(bytes);
    auto* out =
        reinterpret_cast<typename W::Pixel*>(image_.world.Row(static_cast<A_long>(y - top_)));
    const size_t channels = image_.header.channels.size();
    const ChannelLayout l = layout_;
    uint64_t* odd = image_.odd_codes.empty() ? nullptr : image_.odd_codes.Row(y - top_);
    if constexpr (std::is_same_v<W, World16> && kType == SampleType::kU16) {
      const int sources[] = {l.alpha, l.red, l.green, l.blue};
      return HostRow16(in, channels, sources, image_.header.width,
                       reinterpret_cast<uint16_t*>(out), odd);
    }
    if (rgb_) {  // the commonest layout, channels at fixed places, so that it vectorises
      for (int64_t x = 0; x < image_.header.width; ++x, in += 3) {
        out[x].red = In<W, kType>(in[0]);
        out[x].green = In<W, kType>(in[1]);
        out[x].blue = In<W, kType>(in[2]);
        out[x].alpha = static_cast<typename W::Value>(W::kWhite);
      }
      return;
    }
    for (int64_t x = 0; x < image_.header.width; ++x, in += channels) {
      auto& p = out[x];
      p.red = In<W, kType>(in[l.red]);
      p.green = In<W, kType>(in[l.green]);
      p.blue = In<W, kType>(in[l.blue]);
      p.alpha =
          l.alpha >= 0 ? In<W, kType>(in[l.alpha]) : static_cast<typename W::Value>(W::kWhite);
    }
  }

  Image& image_;
  int64_t top_;
  ChannelLayout layout_;
  const ReadOptions& options_;
  const std::string& path_;
  bool rgb_;  // the file's channels are R, G, B in that order
  ParallelRowsFn parallel_;
  std::atomic<int64_t> rows_taken_{0};
};

// Packs the result's rows for a writer; samples the effect left equal to the source's keep the
// source file's own codes.
class WorldSource final : public RowSource {
 public:
  // `source` null: no file's codes to keep. `top`: the frame's row that is the worlds' first (a
  // band's).
  WorldSource(const qz::minihost::World& result, const Image* source, const FileHeader& header,
              const WriteOptions& options, const std::string& path, int64_t top = 0)
      : result_(result),
        top_(top),
        source_(source),
        header_(header),
        options_(options),
        path_(path),
        slots_(SlotsOf(LayoutOfChannels(header.channels, path), header.channels.size())),
        restore_(source && source->WriteReadsWorld() && header.type == SampleType::kU16 &&
                 result.format() == PF_PixelFormat_ARGB64 &&
                 source->world.format() == PF_PixelFormat_ARGB64),
        rgb_(slots_ == std::vector<int>{1, 2, 3}),
        parallel_(ParallelOn(options.pool)),
        parallel_rows_(ParallelOn(options.pool, RowsPerThread(header.width))) {}

  void Give(int64_t first, int64_t rows, void* samples, size_t stride) const override {
    PollStop(options_.should_stop, path_);
    WithTypes(result_.format(), header_.type, [&](auto world, auto type) {
      parallel_rows_(first, first + rows, [&](int64_t top, int64_t bottom) {
        for (int64_t y = top; y < bottom; ++y)
          PackRow<decltype(world), decltype(type)::value>(
              y, static_cast<uint8_t*>(samples) + static_cast<size_t>(y - first) * stride);
      });
    });
  }

  // For a codec's bands, which are worth a thread each.
  const ParallelRowsFn& parallel() const { return parallel_; }

 private:
  template <typename W, SampleType kType>
  void PackRow(int64_t y, uint8_t* bytes) const {
    auto* out = reinterpret_cast<typename Stored<kType>::Value*>(bytes);
    const auto row = static_cast<A_long>(y - top_);
    const auto* in = reinterpret_cast<const typename W::Pixel*>(result_.Row(row));
    const size_t channels = slots_.size();
    if constexpr (std::is_same_v<W, World16> && kType == SampleType::kU16) {
      return FileRow16(reinterpret_cast<const uint16_t*>(in),
                       restore_ ? reinterpret_cast<const uint16_t*>(source_->world.Row(row))
                                : nullptr,
                       restore_ ? source_->odd_codes.Row(row) : nullptr, slots_.data(), channels,
                       header_.width, out);
    }
    if (rgb_) {  // the commonest layout, channel by name, so that the loop vectorises
      for (int64_t x = 0; x < header_.width; ++x, out += 3) {
        out[0] = Out<W, kType>(in[x].red);
        out[1] = Out<W, kType>(in[x].green);
        out[2] = Out<W, kType>(in[x].blue);
      }
      return;
    }
    for (int64_t x = 0; x < header_.width; ++x, out += channels)
      for (size_t c = 0; c < channels; ++c) out[c] = Out<W, kType>(Channel(in[x], slots_[c]));
  }

  const qz::minihost::World& result_;
  int64_t top_;
  const Image* source_;
  const FileHeader& header_;
  const WriteOptions& options_;
  const std::string& path_;
  std::vector<int> slots_;
  bool restore_;
  bool rgb_;  // the file's channels are R, G, B
  ParallelRowsFn parallel_, parallel_rows_;
};

PF_PixelFormat FormatFor(Depth depth, SampleType type) {
  switch (depth) {
    case Depth::k8: return PF_PixelFormat_ARGB32;
    case Depth::k16: return PF_PixelFormat_ARGB64;
    case Depth::k32: return PF_PixelFormat_ARGB128;
    case Depth::kAuto: break;
  }
  switch (type) {
    case SampleType::kU8: return PF_PixelFormat_ARGB32;
    case SampleType::kU16: return PF_PixelFormat_ARGB64;
    default: return PF_PixelFormat_ARGB128;
  }
}

// The size checks that come before any allocation.
void CheckSize(const FileHeader& header, const ReadOptions& options, const InputFile& file) {
  if (header.width <= 0 || header.height <= 0)
    file.Fail("has no pixels (" + std::to_string(header.width) + "x" +
              std::to_string(header.height) + ")");
  const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
  constexpr int64_t kLongest = std::numeric_limits<A_long>::max() / 16;  // a float row's bytes
  if (header.width > kLongest || header.height > kLongest ||
      static_cast<uint64_t>(header.width) >
          options.max_pixels / static_cast<uint64_t>(header.height))
    file.Fail("is " + size + " pixels, more than --max-pixels " +
              std::to_string(options.max_pixels) + " allows");
}


// A file opened for reading, its header checked as every read checks it before allocating.
struct OpenedInput {
  InputFile file;
  const Codec& codec;
  std::unique_ptr<FrameReader> reader;
  ChannelLayout layout;
  PF_PixelFormat format;

  OpenedInput(const std::string& path, const ReadOptions& options)
      : file(path),
        codec(CodecForReading(file)),
        reader(codec.open(file, std::max(options.subimage, 0))),
        layout(Checked(path, options)),
        format(FormatFor(options.depth, header().type)) {}

  const FileHeader& header() const { return reader->header(); }

 private:
  ChannelLayout Checked(const std::string& path, const ReadOptions& options) {
    if (options.subimage < 0 && header().subimages > 1)
      file.Fail("has " + std::to_string(header().subimages) +
                " subimages (pages or parts); pick one with --subimage 0 to " +
                std::to_string(header().subimages - 1));
    if (options.subimage >= header().subimages)
      file.Fail("has " + std::to_string(header().subimages) + " subimage" +
                (header().subimages == 1 ? "" : "s") + "; --subimage " +
                std::to_string(options.subimage) + " is not one of them");
    CheckSize(header(), options, file);
    return LayoutOfChannels(header().channels, path);
  }
};

// An image of `rows` rows of the opened file's frame: its world, and its odd codes where kept.
Image NewImage(const OpenedInput& input, int64_t rows, bool sequence) {
  const FileHeader& header = input.header();
  Image image{qz::minihost::World(input.format, static_cast<A_long>(header.width),
                                  static_cast<A_long>(rows), FrameLayout(sequence)),
              header,
              {}};
  if (input.format == PF_PixelFormat_ARGB64 && header.type == SampleType::kU16)
    image.odd_codes = OddCodes(header.width, rows);
  return image;
}

// The header `codec` writes for the frame of `source`, `width` x `height`, as `options` ask.
// Throws naming `path` where `auto` would lose depth.
FileHeader HeaderToWrite(const Codec& codec, const FileHeader& source, int64_t width,
                         int64_t height, const WriteOptions& options, const std::string& path) {
  FileHeader wanted = source;
  wanted.width = width;
  wanted.height = height;
  wanted.subimages = 1;
  const bool is_float = wanted.type == SampleType::kHalf || wanted.type == SampleType::kFloat;
  switch (options.depth) {
    case Depth::k8: wanted.type = SampleType::kU8; break;
    case Depth::k16: wanted.type = SampleType::kU16; break;
    case Depth::k32: wanted.type = is_float ? wanted.type : SampleType::kFloat; break;
    case Depth::kAuto: break;
  }
  FileHeader header = codec.writable(wanted);
  // A deeper frame written as 8-bit (WebP) loses what the effect rendered; JPEG is lossy anyway,
  // as documented, and the OpenImageIO module checks its formats itself.
  if (options.compression == Compression::kAuto && header.type == SampleType::kU8 &&
      wanted.type != SampleType::kU8 && &codec != &kJpegCodec)
    throw ToolError(path + ": cannot write: " + codec.name + " stores 8-bit samples, and the " +
                    "frame has deeper ones" + kLossAdvice);
  return header;
}

// Throws naming the file when a codec gave fewer rows than asked for.
void CheckRowsTaken(const OpenedInput& input, int64_t taken, int64_t rows) {
  if (taken != rows)
    input.file.Fail("the " + std::string(input.codec.name) + " decoder gave " +
                    std::to_string(taken) + " of its " + std::to_string(rows) + " rows");
}

}  // namespace

Image ReadImage(const std::string& path, const ReadOptions& options) {
  OpenedInput input(path, options);
  Image image = NewImage(input, input.header().height, options.sequence);
  WorldSink sink(image, input.layout, options, path);
  input.reader->Read(sink);
  CheckRowsTaken(input, sink.rows_taken(), input.header().height);
  return image;
}

void WriteImage(const std::string& path, const qz::minihost::World& result, const Image& source,
                const WriteOptions& options) {
  const Codec& codec = CodecForWriting(path);
  const FileHeader header =
      HeaderToWrite(codec, source.header, result.width(), result.height(), options, path);
  OutputFile file(path);
  const WorldSource rows(result, &source, header, options, path);
  const int threads = options.pool ? options.pool->size() : 1;
  codec.write(header, rows, file, {options.compression, rows.parallel(), threads});
  file.Commit();
}

struct BandedFrame::Parts {
  Parts(std::unique_ptr<OpenedInput> opened, const std::string& input_path,
        const std::string& output_path_, const ReadOptions& read_, const WriteOptions& write_,
        const Codec& codec)
      : input(std::move(opened)),
        path(input_path),
        output_path(output_path_),
        read(read_),
        write(write_),
        header(HeaderToWrite(codec, input->header(), input->header().width,
                             input->header().height, write, output_path)),
        output(output_path),
        settings{write.compression, ParallelOn(write.pool), write.pool ? write.pool->size() : 1},
        writer(codec.write_bands(header, output, settings)) {}

  std::unique_ptr<OpenedInput> input;
  std::string path, output_path;
  ReadOptions read;
  WriteOptions write;
  FileHeader header;  // the output's
  OutputFile output;
  WriteSettings settings;
  std::unique_ptr<BandWriter> writer;
  int64_t band_rows = 0;
  // The band being rendered and written, and the next one, read meanwhile; each world reused
  // while the bands are the same size.
  std::optional<Image> bands[2];
  int current = 0;  // in `bands`
  int64_t top = 0;  // the frame's row that is the current band's first
  std::future<void> ahead;  // the next band's read; last, so that it ends before the rest goes

  int64_t RowsFrom(int64_t first) const {
    return std::min(band_rows, input->header().height - first);
  }

  // Reads the band of rows from `first` into `band`.
  void ReadInto(std::optional<Image>& band, int64_t first) {
    const int64_t rows = RowsFrom(first);
    if (!band || band->world.height() != rows) {
      band.reset();
      band.emplace(NewImage(*input, rows, read.sequence));
    } else if (!band->odd_codes.empty()) {
      band->odd_codes = OddCodes(input->header().width, rows);  // each band's own
    }
    WorldSink sink(*band, input->layout, read, path, first);
    input->reader->ReadRows(rows, sink);
    CheckRowsTaken(*input, sink.rows_taken(), rows);
  }
};

std::unique_ptr<BandedFrame> BandedFrame::Open(const std::string& input,
                                               const std::string& output,
                                               const ReadOptions& read,
                                               const WriteOptions& write) {
  auto opened = std::make_unique<OpenedInput>(input, read);
  const FileHeader& header = opened->header();
  const uint64_t row_bytes = uint64_t(header.width) * qz::minihost::PixelBytes(opened->format);
  const Codec& codec = CodecForWriting(output);
  if (row_bytes * uint64_t(header.height) <= read.banded_above ||
      !opened->reader->ReadsInBands() || !codec.write_bands)
    return nullptr;
  std::unique_ptr<BandedFrame> frame(new BandedFrame);
  frame->parts_ = std::make_unique<Parts>(std::move(opened), input, output, read, write, codec);
  Parts& p = *frame->parts_;
  // Bands of an eighth of the bound (32 MiB of world by default: three are held, the band being
  // read, the band rendered and its result), a multiple of the rows the writer takes together.
  const int64_t multiple = p.writer->band_multiple();
  const auto rows = int64_t(read.banded_above / 8 / row_bytes);
  p.band_rows = std::min(header.height, std::max(multiple, rows / multiple * multiple));
  return frame;
}

BandedFrame::~BandedFrame() = default;

const FileHeader& BandedFrame::header() const { return parts_->input->header(); }

Image& BandedFrame::ReadBand() {
  Parts& p = *parts_;
  if (p.ahead.valid()) {
    p.ahead.get();
    p.current ^= 1;
  } else {
    p.ReadInto(p.bands[p.current], p.top);
  }
  // The next band is read while this one is rendered and written, into the other band, which
  // the band before this one has left.
  const int64_t next = p.top + p.RowsFrom(p.top);
  if (next < header().height)
    p.ahead = std::async(std::launch::async,
                         [&p, next] { p.ReadInto(p.bands[p.current ^ 1], next); });
  return *p.bands[p.current];
}

void BandedFrame::WriteBand(const qz::minihost::World& result) {
  Parts& p = *parts_;
  const WorldSource rows(result, &*p.bands[p.current], p.header, p.write, p.output_path, p.top);
  p.writer->Write(p.top, result.height(), rows);
  p.top += result.height();
}

bool BandedFrame::done() const { return parts_->top >= header().height; }

void BandedFrame::Commit() {
  parts_->writer->Finish();
  parts_->output.Commit();
}

void CheckWritable(const std::string& path) { CodecForWriting(path); }

std::vector<uint8_t> EncodePreviewPng(const minihost::World& world, qz::support::ThreadPool* pool,
                                      Compression compression) {
  FileHeader header;
  header.width = world.width();
  header.height = world.height();
  header.channels = {"R", "G", "B", "A"};
  const WriteOptions options{.compression = compression, .pool = pool};
  const WorldSource rows(world, nullptr, header, options, "preview");
  std::vector<uint8_t> png;
  EncodePng(header, rows, {options.compression, rows.parallel(), pool ? pool->size() : 1},
            [&png](const void* data, size_t bytes) {
              png.insert(png.end(), static_cast<const uint8_t*>(data),
                         static_cast<const uint8_t*>(data) + bytes);
              return true;
            });
  return png;
}

}  // namespace qz::io
