// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's PNG, packed from the frame by the image library's conversions and deflated by its
// PNG encoder.
#include "PreviewPng.h"

#include "../../image/PngEncoder.h"
#include "../../image/SampleConversions.h"

namespace qz::cli {

std::vector<uint8_t> EncodePreviewPng(const io::Frame& frame, qz::support::ThreadPool* pool,
                                      io::Compression compression) {
  io::FileHeader header;
  header.width = frame.width();
  header.height = frame.height();
  header.channels = {"R", "G", "B", "A"};
  const io::WriteOptions options{.compression = compression, .pool = pool};
  const io::FrameSource rows(frame, nullptr, header, options, "preview");
  std::vector<uint8_t> png;
  io::EncodePng(header, rows, {options.compression, rows.parallel(), pool ? pool->size() : 1},
                [&png](const void* data, size_t bytes) {
                  png.insert(png.end(), static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + bytes);
                  return true;
                });
  return png;
}

}  // namespace qz::cli
