// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a file into a frame and writing a frame out, whole: the file's codec, the checks
// before allocation and the conversions of SampleConversions.h.
#include "Image.h"

#include "FileSteps.h"
#include "Formats.h"
#include "SampleConversions.h"

namespace qz::io {

Image ReadImage(const std::string& path, const ReadOptions& options) {
  OpenedInput input(path, options);
  Image image = NewImage(input, input.header().height, options.sequence);
  FrameSink sink(image, input.layout, options, path);
  input.reader->Read(sink);
  CheckRowsTaken(input, sink.rows_taken(), input.header().height);
  return image;
}

void WriteImage(const std::string& path, const Frame& result, const Image& source,
                const WriteOptions& options) {
  const Codec& codec = CodecForWriting(path);
  const FileHeader header =
      HeaderToWrite(codec, source.header, result.width(), result.height(), options, path);
  OutputFile file(path);
  const FrameSource rows(result, &source, header, options, path);
  const int threads = options.pool ? options.pool->size() : 1;
  codec.write(header, rows, file, {options.compression, rows.parallel(), threads});
  file.Commit();
}

void CheckWritable(const std::string& path) { CodecForWriting(path); }

}  // namespace qz::io
