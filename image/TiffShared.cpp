// SPDX-License-Identifier: GPL-2.0-or-later
// libtiff on the image layer's files: opened on client procedures, its messages kept.
#include "TiffShared.h"

namespace qz::io::tiff {

// The options can be freed on return, but the handle keeps using `client` and `messages`, so both
// must outlive it. A failed open gives a null handle, with libtiff's reason left to `messages`.
TiffHandle OpenClient(const char* name, const char* mode, void* client, TIFFReadWriteProc read,
                      TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size,
                      TiffMessages& messages) {
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffMessages::OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffMessages::OnWarning, &messages);
  const auto close = [](thandle_t) { return 0; };  // the file belongs to the image layer
  // Returning 0 declines memory mapping, so libtiff goes through `read` and `seek`.
  const auto map = [](thandle_t, void**, toff_t*) { return 0; };
  const auto unmap = [](thandle_t, void*, toff_t) {};
  return TiffHandle(TIFFClientOpenExt(name, mode, client, read, write, seek, close, size, map,
                                      unmap, options.get()));
}

// Offsets are unsigned, so a backward seek works by wraparound: position 100 plus 2^64 - 10 gives
// 90. The result is not clamped to `end`.
toff_t SeekedTo(uint64_t position, uint64_t end, toff_t offset, int whence) {
  switch (whence) {
    case SEEK_CUR: return position + offset;
    case SEEK_END: return end + offset;
    default: return offset;
  }
}

}  // namespace qz::io::tiff
