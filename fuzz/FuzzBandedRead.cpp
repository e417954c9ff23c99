// SPDX-License-Identifier: GPL-2.0-or-later
// A libFuzzer target: the fuzz input is a file of any built-in format, read whole and read again
// a band of rows at a time, in bands whose heights the input's last byte picks. Whatever the
// bytes, neither read may read or write out of bounds; where both read the frame, the bands must
// give every row once, in order, and the samples of the whole read.
#include <algorithm>
#include <string>
#include <vector>

#include "../image/Formats.h"
#include "../support/ToolError.h"
#include "ImageFuzzing.h"

namespace {

constexpr char kTarget[] = "qz_fuzz_banded_read";

// The frame of `path`, read whole (`band` 0) or `band` rows at a time; false when it cannot be.
bool ReadFrame(const std::string& path, int64_t band, std::vector<uint8_t>& rows) {
  try {
    qz::io::InputFile file(path);
    const qz::io::Codec& codec = qz::io::CodecForReading(file);
    if (&codec != &qz::io::kPngCodec && &codec != &qz::io::kTiffCodec &&
        &codec != &qz::io::kExrCodec && &codec != &qz::io::kPnmCodec)
      return false;
    const auto reader = codec.open(file, 0);
    const qz::io::FileHeader& header = reader->header();
    // Small frames only, so that each input runs quickly.
    if (header.width <= 0 || header.height <= 0 || header.width > 4096 || header.height > 4096 ||
        header.width * header.height > (int64_t{1} << 16) || header.channels.empty())
      return false;
    qz::fuzz::KeptRows sink(kTarget, header, band > 0);
    if (band == 0) {
      reader->Read(sink);
    } else {
      if (!reader->ReadsInBands()) return false;
      while (sink.taken() < header.height) {
        const int64_t before = sink.taken();
        reader->ReadRows(band, sink);
        if (sink.taken() != std::min(header.height, before + band))
          qz::fuzz::Stop(kTarget, "a band short of rows");
      }
    }
    if (sink.taken() != header.height) return false;
    rows = sink.rows();
    return true;
  } catch (const qz::ToolError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const qz::fuzz::InputAsFile file(kTarget, data, size - 1);
  std::vector<uint8_t> whole, banded;
  if (ReadFrame(file.path(), 0, whole) &&
      ReadFrame(file.path(), 1 + data[size - 1] % 17, banded) && whole != banded)
    qz::fuzz::Stop(kTarget, "the bands' samples differ from the whole frame's");
  return 0;
}
