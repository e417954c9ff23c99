// SPDX-License-Identifier: GPL-2.0-or-later
// ISA-L's deflate at one of its levels, held for a thread's bands or strips: one allocation of
// its state and level buffer, reset for each stream it writes.
#pragma once

#include <isa-l/igzip_lib.h>

#include <vector>

namespace qz::io {

class IsalStream {
 public:
  // `level` 0 to 3; `zlib`: each stream with zlib's header and Adler-32 (a TIFF strip), rather
  // than raw (a PNG band, which joins the others into one zlib stream).
  IsalStream(int level, bool zlib);
  IsalStream(const IsalStream&) = delete;
  IsalStream& operator=(const IsalStream&) = delete;

  // Starts a new stream, its settings restored; the caller sets the input, output and flush.
  isal_zstream& Reset();
  isal_zstream& stream() { return stream_; }

 private:
  int level_;
  bool zlib_;
  isal_zstream stream_{};  // 80 KiB: keep the object off a thread's stack
  std::vector<uint8_t> level_buffer_;
};

}  // namespace qz::io
