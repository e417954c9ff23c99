// SPDX-License-Identifier: GPL-2.0-or-later
// What the TIFF reader and writer share: the tags a TIFF carries that a TIFF writer gives back,
// libtiff opened on the image layer's files with its messages kept rather than printed, and the
// threads that encode or decode a band's chunks.
#pragma once

#include <tiffio.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/ThreadPool.h"
#include "Codec.h"

namespace qz::io::tiff {

// What a TIFF carries that a TIFF writer gives back: how alpha was marked, and the descriptive
// tags. The ICC profile travels in FileHeader, for every format.
struct TiffHeader final : CodecHeader {
  uint16_t alpha_kind =
      EXTRASAMPLE_UNASSALPHA;  // EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA or _UNSPECIFIED
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool has_resolution = false;
  float x_resolution = 0, y_resolution = 0;
  uint16_t resolution_unit = RESUNIT_INCH;
  std::optional<std::array<uint16_t, 2>> page_number;  // PageNumber: the page, and the count
  std::vector<std::pair<uint32_t, std::string>> texts;  // ASCII tags: description, artist...
  std::vector<uint8_t> xmp;
  // The colour tags of fixed length (chromaticities, white point, YCbCr coefficients, reference
  // black and white), each with its values.
  std::vector<std::pair<uint32_t, std::vector<float>>> colours;
  // TransferFunction: one table, or one per colour, of 2^transfer_bits entries; written back only
  // at that bit depth, which the tables are for.
  std::vector<std::vector<uint16_t>> transfer;
  uint16_t transfer_bits = 0;
};

// libtiff's first error for one open file. Warnings are dropped and errors kept, so that the
// library never prints; the messages' formats are libtiff's own, and the file name that some of
// them start with is dropped, since the tool's message names the file already.
struct TiffMessages {
  std::string first_error;

  static int OnError(TIFF* tif, void* self, const char*, const char* format, va_list args) {
    auto& messages = *static_cast<TiffMessages*>(self);
    if (messages.first_error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      messages.first_error = text;
      const std::string name = std::string(tif ? TIFFFileName(tif) : "") + ": ";
      if (messages.first_error.rfind(name, 0) == 0) messages.first_error.erase(0, name.size());
    }
    return 1;
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF on client procedures, with its messages going to `messages`.
TiffHandle OpenClient(const char* name, const char* mode, void* client, TIFFReadWriteProc read,
                      TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                      TiffMessages& messages);

// A new position for libtiff's seek procedure; `end` is the file's size.
toff_t SeekedTo(uint64_t position, uint64_t end, toff_t offset, int whence);

// Runs work(worker, i) for every i below `count` on up to `threads` threads, each with its own
// worker number below `threads`; rethrows the first exception once all have stopped.
template <typename Work>
void ForEachChunk(size_t count, size_t threads, Work&& work) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::exception_ptr error;
  const auto run = [&](size_t worker) {
    try {
      for (size_t i; (i = next++) < count;) work(worker, i);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
      next = count;
    }
  };
  {
    std::vector<std::jthread> helpers;
    // As many helpers as the system starts; the calling thread alone does all if none.
    qz::support::StartThreads(helpers, static_cast<int>(std::min(threads, count)) - 1,
                           [&](int t) { run(static_cast<size_t>(t) + 1); });
    run(0);
  }
  if (error) std::rethrow_exception(error);
}

// The codec's entries, one file each side (TiffReader.cpp, TiffWriter.cpp).
bool IsTiff(const uint8_t* head, size_t bytes);
std::unique_ptr<FrameReader> OpenTiff(InputFile& file, int subimage);
FileHeader WritableTiff(const FileHeader& wanted);
void WriteTiff(const FileHeader& header, const RowSource& rows, OutputFile& file,
               const WriteSettings& settings);
std::unique_ptr<BandWriter> WriteTiffInBands(const FileHeader& header, OutputFile& file,
                                             const WriteSettings& settings);

}  // namespace qz::io::tiff
