// SPDX-License-Identifier: GPL-2.0-or-later
// The conversions between file samples and frames' pixels: the sink that unpacks a codec's
// decoded rows into an image's frame and the source that packs a frame's rows for an encoder
// (such as EncodePng, for a frame kept in memory rather than written), each in bands on the pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace qz::io {

// Runs bands of at least `least` rows on the pool: one band of fewer rows is not worth a thread.
ParallelRowsFn ParallelOn(qz::support::ThreadPool* pool, int64_t least = 1);

// Unpacks decoded bands into the frame, counting the rows so that a codec that gave too few is
// caught rather than leaving rows unwritten.
class FrameSink final : public RowSink {
 public:
  // `top`: the file's row that is the frame's first (a band's).
  FrameSink(Image& image, const ChannelLayout& layout, const ReadOptions& options,
            const std::string& path, int64_t top = 0);

  void Take(int64_t first, int64_t rows, const void* samples, size_t stride) override;

  int threads() const override { return options_.pool ? options_.pool->size() : 1; }

  int64_t rows_taken() const { return rows_taken_; }

 private:
  template <typename F, SampleType kType>
  void UnpackRow(int64_t y, const uint8_t* bytes);

  Image& image_;
  int64_t top_;
  ChannelLayout layout_;
  const ReadOptions& options_;
  const std::string& path_;
  bool rgb_;   // the file's channels are R, G, B in that order
  bool rgba_;  // R, G, B, A in that order
  ParallelRowsFn parallel_;
  std::atomic<int64_t> rows_taken_{0};
};

// Packs the result's rows for a writer; samples the effect left equal to the source's keep the
// source file's own codes.
class FrameSource final : public RowSource {
 public:
  // `source` null: no file's codes to keep. `top`: the file's row that is the frames' first (a
  // band's).
  FrameSource(const Frame& result, const Image* source, const FileHeader& header,
              const WriteOptions& options, const std::string& path, int64_t top = 0);

  void Give(int64_t first, int64_t rows, void* samples, size_t stride) const override;

  // For a codec's bands, which are worth a thread each.
  const ParallelRowsFn& parallel() const { return parallel_; }

 private:
  template <typename F, SampleType kType>
  void PackRow(int64_t y, uint8_t* bytes) const;

  const Frame& result_;
  int64_t top_;
  const Image* source_;
  const FileHeader& header_;
  const WriteOptions& options_;
  const std::string& path_;
  std::vector<int> slots_;
  bool restore_;
  bool rgb_;   // the file's channels are R, G, B
  bool rgba_;  // R, G, B, A
  ParallelRowsFn parallel_, parallel_rows_;
};

}  // namespace qz::io
