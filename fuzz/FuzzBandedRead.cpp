// A libFuzzer target: the fuzz input is a file of any built-in format, read whole and read again
// a band of rows at a time, in bands whose heights the input's last byte picks. Whatever the
// bytes, neither read may read or write out of bounds; where both read the frame, the bands must
// give every row once, in order, and the samples of the whole read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../cli/io/Formats.h"
#include "../support/ToolError.h"

namespace {

[[noreturn]] void Stop(const char* why) {
  std::fprintf(stderr, "qz_fuzz_banded_read: %s\n", why);
  std::abort();
}

// Keeps the rows given; with `in_order`, stops the run on a row given out of order.
class KeptRows final : public qz::io::RowSink {
 public:
  KeptRows(const qz::io::FileHeader& header, bool in_order)
      : header_(header), in_order_(in_order), rows_(header.RowBytes() * size_t(header.height)) {}
  void Take(int64_t first, int64_t rows, const void* samples, size_t stride) override {
    if (first < 0 || rows < 0 || first + rows > header_.height) Stop("rows outside the frame");
    if (in_order_ && first != taken_) Stop("a band's rows out of order");
    for (int64_t i = 0; i < rows; ++i)
      std::memcpy(&rows_[size_t(first + i) * header_.RowBytes()],
                  static_cast<const uint8_t*>(samples) + size_t(i) * stride, header_.RowBytes());
    taken_ += rows;
  }
  int threads() const override { return 1; }
  const std::vector<uint8_t>& rows() const { return rows_; }
  int64_t taken() const { return taken_; }

 private:
  const qz::io::FileHeader& header_;
  bool in_order_;
  std::vector<uint8_t> rows_;
  int64_t taken_ = 0;
};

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
    KeptRows sink(header, band > 0);
    if (band == 0) {
      reader->Read(sink);
    } else {
      if (!reader->ReadsInBands()) return false;
      while (sink.taken() < header.height) {
        const int64_t before = sink.taken();
        reader->ReadRows(band, sink);
        if (sink.taken() != std::min(header.height, before + band)) Stop("a band short of rows");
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
  const int fd = memfd_create("frame", 0);
  if (fd < 0 || write(fd, data, size - 1) != ssize_t(size - 1)) Stop("cannot make the file");
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<uint8_t> whole, banded;
  if (ReadFrame(path, 0, whole) && ReadFrame(path, 1 + data[size - 1] % 17, banded) &&
      whole != banded)
    Stop("the bands' samples differ from the whole frame's");
  close(fd);
  return 0;
}
