/*
 * Moves pixels between image files and host worlds in both directions. ReadFrame picks a world
 * format from the requested depth and the file's type, reads all values into one buffer and
 * unpacks them into ARGB pixels; WriteFrame packs a world back and renames a finished temporary
 * file over the target. The format and the channel count are each turned into a template parameter
 * once a frame, so the pixel loops are compiled for one layout. The header that ReadFrame returns
 * is what tells WriteFrame the channels and the type to write.
 */
#include "ImageFile.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "ToolError.h"

namespace {

using OIIO::TypeDesc;

// How each depth's values are stored in memory for OpenImageIO and converted for the host.
struct Stored8 {
  using Value = uint8_t;
  using Pixel = PF_Pixel8;
  static constexpr TypeDesc::BASETYPE kType = TypeDesc::UINT8;
  static constexpr A_u_char kOpaque = 255;
  static A_u_char In(uint8_t v) { return v; }
  static uint8_t Out(A_u_char v) { return v; }
};
// The host's 16-bit range ends at 32768, so values are scaled both ways: 65535 in the file becomes
// 32768 and returns as 65535, and a host value of 16384 is written as 32768 and reads back as
// 16384.
struct Stored16 {
  using Value = uint16_t;
  using Pixel = PF_Pixel16;
  static constexpr TypeDesc::BASETYPE kType = TypeDesc::UINT16;
  // Opaque is the top of the host's range, not of the file's.
  static constexpr A_u_short kOpaque = 32768;
  static A_u_short In(uint16_t v) { return HostValueOf16(v); }
  static uint16_t Out(A_u_short v) { return FileValueOf16(v); }
};
struct StoredFloat {
  using Value = float;
  using Pixel = PF_PixelFloat;
  static constexpr TypeDesc::BASETYPE kType = TypeDesc::FLOAT;
  static constexpr float kOpaque = 1.0f;
  static float In(float v) { return v; }
  static float Out(float v) { return v; }
};

// Channels 1 to 4 are grey; grey and alpha; RGB; RGBA.
template <int kChannels>
constexpr bool kHasAlpha = kChannels == 2 || kChannels == 4;
template <int kChannels>
constexpr bool kIsGrey = kChannels <= 2;

// Calls action with the channel count as a constant, so that the layout is chosen once a frame
// rather than at every pixel.
template <typename Action>
void WithChannels(int channels, Action&& action) {
  // Anything but 1 to 3 is treated as four channels, so the count must be checked beforehand, as
  // ReadFrame does; a fifth channel would shift every pixel after the first.
  switch (channels) {
    case 1: return action(std::integral_constant<int, 1>{});
    case 2: return action(std::integral_constant<int, 2>{});
    case 3: return action(std::integral_constant<int, 3>{});
    default: return action(std::integral_constant<int, 4>{});
  }
}

// The buffer has no gaps between rows, so `v` simply runs on, while each world row is fetched
// through Row and need not follow the one before it.
template <typename S, int kChannels>
void Unpack(const typename S::Value* v, minihost::World& world) {
  for (A_long y = 0; y < world.height(); ++y) {
    auto* row = reinterpret_cast<typename S::Pixel*>(world.Row(y));
    for (A_long x = 0; x < world.width(); ++x, v += kChannels) {
      auto& p = row[x];
      p.red = S::In(v[0]);
      p.green = kIsGrey<kChannels> ? p.red : S::In(v[1]);
      p.blue = kIsGrey<kChannels> ? p.red : S::In(v[2]);
      // Alpha is the last channel in both layouts that have it: v[1] for grey and alpha, v[3] for
      // RGBA.
      p.alpha = kHasAlpha<kChannels> ? S::In(v[kChannels - 1]) : S::kOpaque;
    }
  }
}

// The reverse of Unpack. A grey file takes its value from red alone, and an alpha with no channel
// to go to is dropped.
template <typename S, int kChannels>
void Pack(const minihost::World& world, typename S::Value* v) {
  for (A_long y = 0; y < world.height(); ++y) {
    const auto* row = reinterpret_cast<const typename S::Pixel*>(world.Row(y));
    for (A_long x = 0; x < world.width(); ++x, v += kChannels) {
      const auto& p = row[x];
      v[0] = S::Out(p.red);
      // In a one-channel buffer v[1] is already the next pixel, and after the last pixel it is
      // past the end, so these writes must not exist for grey.
      if constexpr (!kIsGrey<kChannels>) {
        v[1] = S::Out(p.green);
        v[2] = S::Out(p.blue);
      }
      if constexpr (kHasAlpha<kChannels>) v[kChannels - 1] = S::Out(p.alpha);
    }
  }
}

// An explicit depth wins; kAuto leaves the switch and follows the stored type. A half file gives
// ARGB128, and a 32-bit integer file falls through to ARGB64.
PF_PixelFormat FormatFor(Depth depth, TypeDesc stored) {
  switch (depth) {
    case Depth::k8: return PF_PixelFormat_ARGB32;
    case Depth::k16: return PF_PixelFormat_ARGB64;
    case Depth::k32: return PF_PixelFormat_ARGB128;
    case Depth::kAuto: break;
  }
  if (stored.basetype == TypeDesc::UINT8 || stored.basetype == TypeDesc::INT8)
    return PF_PixelFormat_ARGB32;
  if (stored.is_floating_point()) return PF_PixelFormat_ARGB128;
  return PF_PixelFormat_ARGB64;
}

// Calls action with the storage of a world's format.
template <typename Action>
decltype(auto) WithStorage(PF_PixelFormat format, Action&& action) {
  // The argument is an empty object that carries only its type. The return type is deduced, so
  // `action` must return the same type for all three storages.
  switch (format) {
    case PF_PixelFormat_ARGB32: return action(Stored8{});
    case PF_PixelFormat_ARGB64: return action(Stored16{});
    default: return action(StoredFloat{});
  }
}

template <typename S>
void ReadInto(OIIO::ImageInput& in, const std::string& path, minihost::World& world) {
  const int channels = in.spec().nchannels;
  // The first factor is widened to size_t so that the whole product is computed at that width.
  std::vector<typename S::Value> values(size_t(world.width()) * world.height() * channels);
  // OpenImageIO converts from the file's own type to kType here, so Unpack meets only the three
  // stored types.
  if (!in.read_image(0, 0, 0, channels, S::kType, values.data()))
    throw ToolError(path + ": cannot read its pixels: " + in.geterror());
  WithChannels(channels, [&](auto n) { Unpack<S, decltype(n)::value>(values.data(), world); });
}

// A name beside `path` that no other frame of this or another run uses.
std::string TemporaryPathBeside(const std::string& path) {
  static std::atomic<int> counter{0};
  const std::filesystem::path target(path);
  // The process id separates runs on one machine and the counter separates frames written by
  // threads of one run. Staying in the target's folder keeps the later rename within one file
  // system.
  return (target.parent_path() / ("." + target.filename().string() + ".qz-" +
                                  std::to_string(getpid()) + "-" + std::to_string(++counter)))
      .string();
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  std::string path;
  bool kept = false;
  // The error code keeps the destructor from throwing, and a file that was never created is no
  // problem.
  ~TemporaryFile() {
    std::error_code ignored;
    if (!kept) std::filesystem::remove(path, ignored);
  }
};

template <typename S>
void WriteValues(OIIO::ImageOutput& out, const std::string& path, const std::string& temp,
                 const minihost::World& world, const OIIO::ImageSpec& header) {
  std::vector<typename S::Value> values(size_t(world.width()) * world.height() * header.nchannels);
  WithChannels(header.nchannels,
               [&](auto n) { Pack<S, decltype(n)::value>(world, values.data()); });
  // close is checked as well, since data still buffered may fail to reach the disk only then.
  // Messages name the target, not the temporary file.
  if (!out.open(temp, header) || !out.write_image(S::kType, values.data()) || !out.close())
    throw ToolError(path + ": cannot write: " + out.geterror());
}

}  // namespace

Frame ReadFrame(const std::string& path, Depth depth) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);  // alpha as stored: never premultiplied
  const auto in = OIIO::ImageInput::open(path, &config);
  if (!in) throw ToolError(path + ": cannot read: " + OIIO::geterror());
  const OIIO::ImageSpec& header = in->spec();
  if (header.nchannels < 1 || header.nchannels > 4)
    throw ToolError(path + ": has " + std::to_string(header.nchannels) +
                    " channels; qz-threshold reads grey (1), grey and alpha (2), RGB (3) and "
                    "RGBA (4)");
  const PF_PixelFormat format = FormatFor(depth, header.format);
  // The output header starts as a copy of the input's, so its metadata is carried over to the
  // result.
  Frame frame{minihost::World(format, header.width, header.height), header};
  WithStorage(format, [&](auto storage) { ReadInto<decltype(storage)>(*in, path, frame.world); });
  frame.output_header.attribute("oiio:UnassociatedAlpha", 1);  // alpha written as it is
  // With auto the result keeps the file's own type. With --depth 16 on an 8-bit file the header is
  // changed to UINT16, and the input's bit count has to go because it would contradict the new
  // type.
  if (depth != Depth::kAuto) {
    frame.output_header.set_format(WithStorage(format, [](auto storage) { return storage.kType; }));
    frame.output_header.erase_attribute("oiio:BitsPerSample");
  }
  return frame;
}

void WriteFrame(const std::string& path, const minihost::World& world,
                const OIIO::ImageSpec& header) {
  // The writer is chosen from the target's name, because the temporary name does not end in the
  // image's extension.
  const auto out = OIIO::ImageOutput::create(path);
  if (!out) throw ToolError(path + ": cannot write this kind of file: " + OIIO::geterror());
  TemporaryFile temp{TemporaryPathBeside(path)};
  WithStorage(world.format(), [&](auto storage) {
    WriteValues<decltype(storage)>(*out, path, temp.path, world, header);
  });
  std::error_code error;
  std::filesystem::rename(temp.path, path, error);
  if (error) throw ToolError(path + ": cannot write: " + error.message());
  // Set last, so that any failure before this point removes the temporary file.
  temp.kept = true;
}
