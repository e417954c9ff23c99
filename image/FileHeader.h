// SPDX-License-Identifier: GPL-2.0-or-later
// What a codec tells about a file it opened, and what a codec is asked to write: size, sample
// type, channel names in the file's order, page count, colour profile and the codec's own data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::io {

// How one channel of one pixel is stored in the band buffers that codecs and the conversions
// exchange: native-endian, channels interleaved in FileHeader::channels order.
enum class SampleType : uint8_t {
  kU8,     // 0..255
  kU16,    // 0..65535
  kHalf,   // IEEE binary16, as OpenEXR's half
  kFloat,  // IEEE binary32
};

// 1, 2, 2 or 4.
constexpr size_t SampleBytes(SampleType type) {
  return type == SampleType::kU8 ? 1 : type == SampleType::kFloat ? 4 : 2;
}

// A codec's own header data (compression, alpha association, windows, attributes...), carried
// from its reader to a writer of the same codec, which finds its own type with dynamic_cast and
// ignores any other. Immutable once made: one source may feed several writers at once.
struct CodecHeader {
  virtual ~CodecHeader() = default;
};

struct FileHeader {
  int64_t width = 0, height = 0;  // pixels of the frame read or written (EXR: the data window)
  SampleType type = SampleType::kU8;
  // Channel names in the order the file stores them. Codecs whose files carry no names give the
  // usual ones: "Y" for grey, "Y","A" for grey and alpha, "R","G","B"["A"] for colour. The image
  // layer accepts exactly the sets {Y}, {Y,A}, {R,G,B}, {R,G,B,A}, in any order.
  std::vector<std::string> channels;
  int subimages = 1;                 // pages (TIFF), parts (EXR), frames; a reader sets it
  std::vector<uint8_t> icc_profile;  // the file's ICC profile, empty if none: kept across formats
  std::shared_ptr<const CodecHeader> codec;  // the reader's own data, or null

  size_t PixelBytes() const { return channels.size() * SampleBytes(type); }
  size_t RowBytes() const { return static_cast<size_t>(width) * PixelBytes(); }
};

}  // namespace qz::io
