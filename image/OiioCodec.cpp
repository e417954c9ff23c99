// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold-oiio.so: every format OpenImageIO reads or writes beyond the built-in ones, on the
// codec interface. Alpha passes as stored (never premultiplied); every writer's bytes reach the
// output through its checked calls, by an I/O proxy or through a file in memory.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "OiioModule.h"

namespace qz::io {

namespace {

using OIIO::TypeDesc;

// The input's description, for a writer of the same format: its metadata and windows.
struct OiioHeader : CodecHeader {
  OIIO::ImageSpec image;
  std::string format;  // OpenImageIO's name of the format, "targa"
};

TypeDesc TypeOf(SampleType type) {
  switch (type) {
    case SampleType::kU8: return TypeDesc::UINT8;
    case SampleType::kU16: return TypeDesc::UINT16;
    case SampleType::kHalf: return TypeDesc::HALF;
    case SampleType::kFloat: break;
  }
  return TypeDesc::FLOAT;
}

SampleType SampleTypeOf(TypeDesc type) {
  if (type.basetype == TypeDesc::UINT8 || type.basetype == TypeDesc::INT8) return SampleType::kU8;
  if (type.basetype == TypeDesc::HALF) return SampleType::kHalf;
  if (type.is_floating_point()) return SampleType::kFloat;
  return SampleType::kU16;
}

// OpenImageIO's message on one line (some readers add a line of their library's), or a word
// saying it gave none.
std::string OneLine(std::string why) {
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  for (size_t at; (at = why.find('\n')) != std::string::npos;) why.replace(at, 1, "; ");
  return why.empty() ? "OpenImageIO gave no reason" : why;
}

// Rows per band: about 1 MiB, a whole number of tiles for a tiled file.
int64_t BandRows(size_t row_bytes, int tile_height) {
  const int64_t rows =
      std::clamp<int64_t>(static_cast<int64_t>((size_t{1} << 20) / row_bytes), 1, 64);
  return tile_height > 0 ? (rows + tile_height - 1) / tile_height * tile_height : rows;
}

// Reads `count` rows of subimage `subimage` (already the current one) from its row `first`, as
// tiles or scanlines as the file stores them, into `rows` as `type`; false on any failure.
bool ReadBand(OIIO::ImageInput& in, int subimage, int64_t first, int count, int channels,
              TypeDesc type, void* rows) {
  const OIIO::ImageSpec& image = in.spec();
  const int top = image.y + static_cast<int>(first);
  return image.tile_width
             ? in.read_tiles(subimage, 0, image.x, image.x + image.width, top, top + count,
                             image.z, image.z + std::max(image.depth, 1), 0, channels, type, rows)
             : in.read_scanlines(subimage, 0, top, top + count, image.z, 0, channels, type, rows);
}

// The channels' names: OpenEXR's as stored; other formats store none, and OpenImageIO's defaults
// (R, G for two channels) would misname grey and alpha, so they are named by count and alpha.
std::vector<std::string> ChannelNames(const OIIO::ImageSpec& image, const std::string& format) {
  if (format == "openexr" || image.nchannels > 4) return image.channelnames;
  const bool alpha = image.alpha_channel == image.nchannels - 1 || image.nchannels % 2 == 0;
  std::vector<std::string> names = image.nchannels - alpha >= 3
                                       ? std::vector<std::string>{"R", "G", "B"}
                                       : std::vector<std::string>{"Y"};
  if (alpha) names.push_back("A");
  if (names.size() != static_cast<size_t>(image.nchannels)) return image.channelnames;
  return names;
}

class OiioReader final : public FrameReader {
 public:
  OiioReader(InputFile& file, int subimage) : file_(file) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // alpha as stored, WebP's included
    input_ = OIIO::ImageInput::open(file.path(), &config);
    if (!input_) file.Fail("cannot read: " + OneLine(OIIO::geterror()));
    int count = 1;
    while (input_->seek_subimage(count, 0)) ++count;
    subimage_ = subimage < count ? subimage : 0;
    if (!input_->seek_subimage(subimage_, 0)) Fail();
    if (std::string(input_->format_name()) == "iff") CheckIffLength();
    const OIIO::ImageSpec& image = input_->spec();
    header_.width = image.width;
    header_.height = image.height;
    header_.type = SampleTypeOf(image.format);
    header_.channels = ChannelNames(image, input_->format_name());
    header_.subimages = count;
    if (const OIIO::ParamValue* icc = image.find_attribute("ICCProfile"))
      header_.icc_profile.assign(static_cast<const uint8_t*>(icc->data()),
                                 static_cast<const uint8_t*>(icc->data()) + icc->datasize());
    auto codec = std::make_shared<OiioHeader>();
    codec->image = image;
    codec->format = input_->format_name();
    header_.codec = std::move(codec);
  }

  void Read(RowSink& sink) override {
    const OIIO::ImageSpec& image = input_->spec();
    const size_t row_bytes = header_.RowBytes();
    const int64_t band = BandRows(row_bytes, image.tile_width ? image.tile_height : 0);
    std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(std::min(band, header_.height)));
    const TypeDesc type = TypeOf(header_.type);
    const int channels = static_cast<int>(header_.channels.size());
    for (int64_t first = 0; first < header_.height; first += band) {
      const int count = static_cast<int>(std::min(band, header_.height - first));
      if (!ReadBand(*input_, subimage_, first, count, channels, type, rows.data())) Fail();
      sink.Take(first, count, rows.data(), row_bytes);
    }
  }

 private:
  [[noreturn]] void Fail() const { file_.Fail("cannot read: " + OneLine(input_->geterror())); }

  // An IFF file is a FOR4 (or FORM) chunk whose 32-bit length covers the whole image:
  // OpenImageIO's reader gives zeros for what a file cut short lacks, so its length is checked
  // first.
  void CheckIffLength() const {
    uint8_t head[8];
    if (!file_.ReadAt(0, head, sizeof head))
      file_.Fail("cannot read: truncated, its IFF header ends early");
    if (std::memcmp(head, "FOR4", 4) != 0 && std::memcmp(head, "FORM", 4) != 0) return;
    uint64_t length = 0;
    for (int i = 4; i < 8; ++i) length = length << 8 | head[i];
    if (file_.size() < length + 8)
      file_.Fail("cannot read: truncated, its IFF data ends at byte " +
                 std::to_string(file_.size()) + " of " + std::to_string(length + 8));
  }

  InputFile& file_;
  std::unique_ptr<OIIO::ImageInput> input_;
  int subimage_ = 0;
};

std::unique_ptr<FrameReader> OpenWithOiio(InputFile& file, int subimage) {
  return std::make_unique<OiioReader>(file, subimage);
}

FileHeader WritableWithOiio(const FileHeader& wanted) { return wanted; }

std::string BitsOf(TypeDesc type) {
  return std::to_string(type.size() * 8) + "-bit" + (type.is_floating_point() ? " float" : "");
}

// The index of each of the frame's red, green, blue and alpha in `header`'s channels (grey: Y
// for all three colours); alpha is channels.size() when there is none.
std::array<size_t, 4> ColourIndices(const FileHeader& header) {
  const auto& names = header.channels;
  const auto at = [&](const char* name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const size_t grey = at("Y");
  if (grey < names.size()) return {grey, grey, grey, at("A")};
  return {at("R"), at("G"), at("B"), at("A")};
}

// Calls each(first row, rows, samples) over the frame's rows packed in `header`'s layout, band by
// band; stops and returns the first non-empty answer.
template <typename Each>
std::string ForEachBand(const FileHeader& header, const RowSource& rows, Each&& each) {
  const size_t row_bytes = header.RowBytes();
  const int64_t band = BandRows(row_bytes, 0);
  // Zeros after the band: OpenImageIO 2.4's HEIF writer reads a scanline of 8-bit samples as if
  // they were four bytes each, past the end of what it is given.
  constexpr size_t kSlackRows = 3;
  std::vector<uint8_t> samples(
      row_bytes * (static_cast<size_t>(std::min(band, header.height)) + kSlackRows));
  for (int64_t first = 0; first < header.height; first += band) {
    const int count = static_cast<int>(std::min(band, header.height - first));
    rows.Give(first, count, samples.data(), row_bytes);
    if (std::string why = each(first, count, samples.data()); !why.empty()) return why;
  }
  return {};
}

// GIF's writer keeps no transparency; `header` holds 8-bit samples.
std::string GifTransparencyOf(const FileHeader& header, const RowSource& rows) {
  const size_t alpha = ColourIndices(header)[3], channels = header.channels.size();
  if (alpha == channels) return {};
  return ForEachBand(header, rows, [&](int64_t, int count, const uint8_t* samples) {
    for (size_t i = alpha; i < header.RowBytes() * size_t(count); i += channels)
      if (samples[i] != 255)
        return std::string("GIF keeps no transparency, and the frame has some");
    return std::string();
  });
}

// The formats whose writers change what they are given even at 8 bits, and how: GIF's palette is
// chosen by its writer, which merges close colours of a frame that has many; HEIF (HEIC, AVIF) is
// compressed with loss.
struct LossyWriter {
  const char* format;  // OpenImageIO's name
  const char* loss;
};
constexpr LossyWriter kLossyWriters[] = {
    {"gif", "GIF's palette of at most 256 colours does not hold this frame's colours"},
    {"heif", "HEIF compresses with loss"},
};

// Why the file at `path`, written by `writer` from 8-bit samples, does not give every sample of
// the frame back (naming the first pixel that changed), or empty when it does.
std::string ReadBackLoss(const FileHeader& header, const RowSource& rows, const std::string& path,
                         const LossyWriter& writer) {
  const auto in = OIIO::ImageInput::open(path);
  const size_t channels = header.channels.size();
  if (!in || size_t(in->spec().nchannels) < std::min<size_t>(channels, 3)) {
    if (in) in->geterror();
    OIIO::geterror();
    return "what was written does not read back";
  }
  const auto indices = ColourIndices(header);
  const size_t stored = size_t(in->spec().nchannels);
  // The colours, and alpha where both have it: GIF reads back as RGBA whatever was written.
  const size_t compared = indices[3] < channels && stored > 3 ? 4 : 3;
  std::vector<uint8_t> back;
  return ForEachBand(header, rows, [&](int64_t first, int count, const uint8_t* samples) {
    back.resize(size_t(header.width) * stored * size_t(count));
    if (!ReadBand(*in, 0, first, count, int(stored), TypeDesc::UINT8, back.data()))
      return OneLine(in->geterror());
    for (size_t p = 0; p < size_t(header.width) * size_t(count); ++p)
      for (size_t c = 0; c < compared; ++c)
        if (back[p * stored + c] != samples[p * channels + indices[c]])
          return std::string(writer.loss) + " (pixel " + std::to_string(p % size_t(header.width)) +
                 ", " + std::to_string(first + int64_t(p / size_t(header.width))) +
                 " comes back changed)";
    return std::string();
  });
}

// Why `out`, opened for `header`, would not give back the frame's samples exactly, or empty: its
// format stores fewer bits a sample than the frame has, or is GIF, which keeps no transparency.
// What the lossy writers change is found once they have written (ReadBackLoss).
std::string LossOf(const FileHeader& header, const RowSource& rows, OIIO::ImageOutput& out) {
  const TypeDesc stored = out.spec().format, wanted = TypeOf(header.type);
  if (stored.size() < wanted.size() || (wanted.is_floating_point() && !stored.is_floating_point()))
    return std::string("its ") + out.format_name() + " writer stores " + BitsOf(stored) +
           " samples, and the frame has " + BitsOf(wanted) + " ones";
  if (std::string(out.format_name()) == "gif") return GifTransparencyOf(header, rows);
  return {};
}

// A DPX header names its own file: the output, not the temporary file the writer was given.
void NameDpxFile(OutputFile& file) {
  constexpr uint64_t kNameAt = 36;
  char name[100] = {};
  const std::string base = file.path().substr(file.path().find_last_of('/') + 1);
  std::memcpy(name, base.data(), std::min(base.size(), sizeof name));
  file.WriteAt(kNameAt, name, sizeof name);
}

// OpenImageIO's writes, through the output file's checked calls.
class OutputProxy final : public OIIO::Filesystem::IOProxy {
 public:
  explicit OutputProxy(OutputFile& file) : IOProxy(file.temp_path(), Write), file_(file) {}
  const char* proxytype() const override { return "qz-threshold"; }
  size_t write(const void* data, size_t bytes) override {
    const size_t written = pwrite(data, bytes, m_pos);
    m_pos += static_cast<int64_t>(written);
    return written;
  }
  size_t pwrite(const void* data, size_t bytes, int64_t offset) override {
    return file_.WriteAt(static_cast<uint64_t>(offset), data, bytes) ? bytes : 0;
  }
  size_t read(void* data, size_t bytes) override {
    const size_t got = pread(data, bytes, m_pos);
    m_pos += static_cast<int64_t>(got);
    return got;
  }
  size_t pread(void* data, size_t bytes, int64_t offset) override {
    const uint64_t end = std::min<uint64_t>(file_.Size(), static_cast<uint64_t>(offset) + bytes);
    const size_t available =
        end > static_cast<uint64_t>(offset) ? end - static_cast<uint64_t>(offset) : 0;
    return file_.ReadAt(static_cast<uint64_t>(offset), data, available) ? available : 0;
  }
  size_t size() const override { return file_.Size(); }

 private:
  OutputFile& file_;
};

// A file in memory for the writers that go by a path and leave their writes unchecked: they
// cannot run out of disk there, and what they wrote reaches the output through its checked calls.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("qz-threshold", MFD_CLOEXEC)) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }

  bool opened() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // Checks that what was written reads back whole (a writer that went by its path cannot have
  // told of a write that failed), then copies it into `file`; false, with the reason, if not.
  bool CopyTo(OutputFile& file, const FileHeader& header, std::string& why) const {
    if (!ReadsBackWhole(header, why)) return false;
    std::vector<uint8_t> chunk(size_t{1} << 20);
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
      if (n == 0) return true;
      if (n < 0) return why = "cannot read back what was written", false;
      if (!file.Write(chunk.data(), static_cast<size_t>(n))) return why = file.failure(), false;
      at += n;
    }
  }

 private:
  bool ReadsBackWhole(const FileHeader& header, std::string& why) const {
    const auto in = OIIO::ImageInput::open(path());
    const int channels = static_cast<int>(header.channels.size());
    bool whole = in && in->spec().width == header.width && in->spec().height == header.height &&
                 in->spec().nchannels == channels;
    const int64_t band = BandRows(header.RowBytes(), in ? in->spec().tile_height : 0);
    std::vector<float> rows;
    for (int64_t first = 0; whole && first < header.height; first += band) {
      const int count = static_cast<int>(std::min(band, header.height - first));
      rows.resize(static_cast<size_t>(header.width) * channels * static_cast<size_t>(count));
      whole = ReadBand(*in, 0, first, count, channels, TypeDesc::FLOAT, rows.data());
    }
    if (!whole) {
      if (in) in->geterror();  // read, so that OpenImageIO does not print it
      OIIO::geterror();
      why = "what was written does not read back whole (is the disk full?)";
    }
    return whole;
  }

 private:
  int fd_;
};

void WriteWithOiio(const FileHeader& header, const RowSource& rows, OutputFile& file,
                   const WriteSettings& settings) {
  // The proxy and the memory file outlive the writer, whose destructor may still write.
  OutputProxy proxy(file);
  OIIO::Filesystem::IOProxy* proxy_pointer = &proxy;
  MemoryFile memory;
  std::string target = file.temp_path();
  const auto fail = [&](std::string why) {
    if (file.failed()) why = file.failure();
    if (why.empty()) why = "OpenImageIO gave no reason";
    // The user knows the output by its own name, not the one the writer was given.
    for (size_t at; (at = why.find(target)) != std::string::npos;)
      why.replace(at, target.size(), file.path());
    throw ToolError(QuotedName(file.path()) + ": cannot write: " + why);
  };
  const auto out = OIIO::ImageOutput::create(file.temp_path());
  if (!out) fail(OIIO::geterror());
  const bool by_proxy = out->supports("ioproxy");
  if (!by_proxy) {
    if (!memory.opened()) fail("cannot make a file in memory");
    target = memory.path();
  }
  const TypeDesc type = TypeOf(header.type);
  const auto* source = dynamic_cast<const OiioHeader*>(header.codec.get());
  OIIO::ImageSpec image(static_cast<int>(header.width), static_cast<int>(header.height),
                        static_cast<int>(header.channels.size()), type);
  if (source && source->format == out->format_name()) {
    image = source->image;  // metadata and windows as the input had them
    image.set_format(type);
    if (source->image.format != type) image.erase_attribute("oiio:BitsPerSample");
  }
  image.channelnames = header.channels;
  const auto alpha = std::find(header.channels.begin(), header.channels.end(), "A");
  image.alpha_channel =
      alpha == header.channels.end() ? -1 : static_cast<int>(alpha - header.channels.begin());
  image.attribute("oiio:UnassociatedAlpha", 1);  // alpha written as it is
  if (!header.icc_profile.empty())
    image.attribute("ICCProfile",
                    TypeDesc(TypeDesc::UINT8, static_cast<int>(header.icc_profile.size())),
                    header.icc_profile.data());
  if (by_proxy) image.attribute("oiio:ioproxy", TypeDesc::PTR, &proxy_pointer);
  if (!out->open(target, image)) fail(out->geterror());
  // A threshold effect writes the values it rendered: a format that would change them is used
  // only when asked for by name of a compression.
  if (settings.compression == Compression::kAuto)
    if (const std::string loss = LossOf(header, rows, *out); !loss.empty())
      fail(loss + kLossAdvice);
  ForEachBand(header, rows, [&](int64_t first, int count, const uint8_t* samples) {
    const int top = image.y + static_cast<int>(first);
    if (!out->write_scanlines(top, top + count, image.z, type, samples)) fail(out->geterror());
    return std::string();
  });
  if (!out->close()) fail(out->geterror());
  std::string why;
  if (!by_proxy && !memory.CopyTo(file, header, why)) fail(why);
  if (settings.compression == Compression::kAuto)
    for (const LossyWriter& writer : kLossyWriters)
      if (writer.format == std::string(out->format_name()))
        if (const std::string loss =
                ReadBackLoss(header, rows, by_proxy ? file.temp_path() : target, writer);
            !loss.empty())
          fail(loss + kLossAdvice);
  if (std::string(out->format_name()) == "dpx") NameDpxFile(file);
  if (file.failed()) fail("");
  if (file.Size() == 0) fail("the writer wrote nothing");
}

const Codec kOiioCodec{"OpenImageIO", "", nullptr, OpenWithOiio, WritableWithOiio, WriteWithOiio};

bool WritesWithOiio(const std::string& path, std::string& why) {
  if (OIIO::ImageOutput::create(path)) return true;
  why = OIIO::geterror();
  return false;
}

}  // namespace

}  // namespace qz::io

extern "C" __attribute__((visibility("default"))) qz::io::OiioModuleEntries QzOiioModuleEntries() {
  return {&qz::io::kOiioCodec, qz::io::WritesWithOiio};
}
