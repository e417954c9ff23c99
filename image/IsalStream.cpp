// SPDX-License-Identifier: GPL-2.0-or-later
// ISA-L's stream and the level buffer each level needs.
#include "IsalStream.h"

#include <cstdint>

namespace qz::io {

namespace {

// Allocates the level buffer once, at construction, and hands it to ISA-L in Reset, which must run
// before each stream, the first included.
constexpr uint32_t kLevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                     ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};

}  // namespace

// The level indexes the table unchecked, so it must be 0 to 3.
IsalStream::IsalStream(int level, bool zlib)
    : level_(level), zlib_(zlib), level_buffer_(kLevelBuffer[level]) {
  isal_deflate_init(&stream_);
}

isal_zstream& IsalStream::Reset() {
  isal_deflate_reset(&stream_);
  stream_.level = uint32_t(level_);
  // Points into this object's own vector; a copied object's stream would still use the original's
  // buffer.
  stream_.level_buf = level_buffer_.data();
  stream_.level_buf_size = uint32_t(level_buffer_.size());
  stream_.gzip_flag = zlib_ ? IGZIP_ZLIB : IGZIP_DEFLATE;
  stream_.end_of_stream = 0;
  stream_.flush = NO_FLUSH;
  return stream_;
}

}  // namespace qz::io
