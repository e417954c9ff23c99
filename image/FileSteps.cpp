// SPDX-License-Identifier: GPL-2.0-or-later
// The checks every read makes before it allocates, and the header every write asks a codec for.
#include "FileSteps.h"

#include <algorithm>
#include <limits>

#include "Formats.h"
#include "../support/QuotedName.h"

namespace qz::io {

namespace {

// Turns an opened file and the user's options into checked inputs, images to hold rows, and
// headers to write. Constructing an OpenedInput picks the codec, opens its reader and checks the
// reader's header, so a bad page choice or size throws before any pixel memory is mapped. NewImage
// then sizes frames from that checked input, and CheckRowsTaken compares the rows a decoder gave
// with those asked for. On the way out, HeaderToWrite applies the requested depth and lets the
// codec settle the final header.
PixelType PixelTypeFor(Depth depth, SampleType type) {
  switch (depth) {
    case Depth::k8: return PixelType::k8;
    case Depth::k16: return PixelType::k16;
    case Depth::k32: return PixelType::kFloat;
    case Depth::kAuto: break;
  }
  // Only kAuto gets here and follows the file; half samples widen to kFloat like binary32 ones.
  switch (type) {
    case SampleType::kU8: return PixelType::k8;
    case SampleType::kU16: return PixelType::k16;
    default: return PixelType::kFloat;
  }
}

// The size checks that come before any allocation.
void CheckSize(const FileHeader& header, const ReadOptions& options, const InputFile& file) {
  // Must come first: the check below divides by the height and casts both sides to unsigned.
  if (header.width <= 0 || header.height <= 0)
    file.Fail("has no pixels (" + std::to_string(header.width) + "x" +
              std::to_string(header.height) + ")");
  const std::string size = std::to_string(header.width) + "x" + std::to_string(header.height);
  // Sides whose float rows' bytes fit 32 bits, as a host's row bytes do.
  constexpr int64_t kLongest = std::numeric_limits<int32_t>::max() / 16;
  // Integer division refuses exactly the frames whose product is over the limit: with max_pixels
  // 100 and height 30 the quotient is 3, so width 3 (90 pixels) passes and width 4 (120) fails.
  if (header.width > kLongest || header.height > kLongest ||
      static_cast<uint64_t>(header.width) >
          options.max_pixels / static_cast<uint64_t>(header.height))
    file.Fail("is " + size + " pixels, more than --max-pixels " +
              std::to_string(options.max_pixels) + " allows");
}

}  // namespace

// The members' declaration order matters: Checked and PixelTypeFor read the header through reader,
// which itself needs file and codec. A negative subimage, meaning none was chosen, opens the
// first.
OpenedInput::OpenedInput(const std::string& path, const ReadOptions& options)
    : file(path),
      codec(CodecForReading(file)),
      reader(codec.open(file, std::max(options.subimage, 0))),
      layout(Checked(path, options)),
      type(PixelTypeFor(options.depth, header().type)) {}

ChannelLayout OpenedInput::Checked(const std::string& path, const ReadOptions& options) {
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

// False when a 16-bit file is read at 8 or 32 bits.
bool KeepsOddCodes(const OpenedInput& input) {
  return input.type == PixelType::k16 && input.header().type == SampleType::kU16;
}

// The frame has `rows` rows, while the header passed along keeps the file's full height.
Image NewImage(const OpenedInput& input, int64_t rows, bool sequence) {
  const FileHeader& header = input.header();
  Image image{Frame(input.type, header.width, rows, MemoryFor(sequence)),
              header,
              {}};
  if (KeepsOddCodes(input)) image.odd_codes = OddCodes(header.width, rows);
  return image;
}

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
    // Half samples stay half here; only integer samples become kFloat.
    case Depth::k32: wanted.type = is_float ? wanted.type : SampleType::kFloat; break;
    case Depth::kAuto: break;
  }
  // The codec may change the type again, so the check below compares its answer with what was
  // wanted. Asking for 8 bits makes wanted kU8 and so avoids the refusal.
  FileHeader header = codec.writable(wanted);
  // A deeper frame written as 8-bit (WebP) loses what the effect rendered; JPEG is lossy anyway,
  // as documented, and the OpenImageIO module checks its formats itself.
  if (options.compression == Compression::kAuto && header.type == SampleType::kU8 &&
      wanted.type != SampleType::kU8 && &codec != &kJpegCodec)
    throw ToolError(QuotedName(path) + ": cannot write: " + codec.name +
                    " stores 8-bit samples, and the frame has deeper ones" + kLossAdvice);
  return header;
}

void CheckRowsTaken(const OpenedInput& input, int64_t taken, int64_t rows) {
  if (taken != rows)
    input.file.Fail("the " + std::string(input.codec.name) + " decoder gave " +
                    std::to_string(taken) + " of its " + std::to_string(rows) + " rows");
}

}  // namespace qz::io
