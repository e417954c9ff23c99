// SPDX-License-Identifier: GPL-2.0-or-later
// WebP through libwebp: still images decoded as stored (RGBA never premultiplied), an animation's
// frames as libwebp composes them on its canvas; written losslessly, every sample exact, with the
// input's ICC profile, Exif and XMP.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Formats.h"

namespace qz::io {

namespace {

// What a WebP writer keeps from a WebP input beside the ICC profile: its Exif and XMP chunks.
struct WebpHeader final : CodecHeader {
  std::vector<uint8_t> exif, xmp;
};

bool SniffWebp(const uint8_t* head, size_t bytes) {
  // The length test comes first so that both comparisons stay inside `head`. Bytes 4 to 7, the
  // RIFF size, are not looked at.
  return bytes >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The chunk `fourcc` of a demuxed file, empty if it has none.
std::vector<uint8_t> ChunkOf(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  std::vector<uint8_t> bytes;
  // Chunk numbers start at 1, so this takes the first of its kind. The iterator points into the
  // demuxed file's memory, so the bytes are copied out to outlive the demuxer.
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

class WebpReader final : public FrameReader {
 public:
  // Reads the whole file and fills header_ without decoding pixels; Read does that later from the
  // same bytes_. The still or animated choice made here settles both the channel list and the
  // decoder that Read uses.
  WebpReader(InputFile& file, int subimage) : file_(file) {
    // A RIFF file's length is a 32-bit count after its first 8 bytes: a longer file is not one.
    if (file.size() > (uint64_t{1} << 32) + 8)
      file.Fail("cannot read: it is larger than a WebP file can be");
    bytes_.resize(file.size());
    if (!file.ReadAt(0, bytes_.data(), bytes_.size()))
      file.Fail("cannot read: truncated, its WebP data ends early");
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes_.data(), bytes_.size(), &features) != VP8_STATUS_OK)
      file.Fail("cannot read: not a valid WebP file");
    const WebPData data{bytes_.data(), bytes_.size()};
    // The demuxer refers to bytes_ rather than copying it, and is needed only here, for the canvas
    // size, the frame count and the metadata chunks.
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    if (!demux) file.Fail("cannot read: truncated or not a valid WebP file");
    animated_ = features.has_animation != 0;
    header_.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    header_.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    header_.subimages =
        animated_ ? static_cast<int>(std::max(1u, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)))
                  : 1;
    // A subimage past the last frame falls back to the first: with 3 frames, 2 is kept and 3
    // becomes 0. A still image has one frame, so a positive subimage gives 0.
    frame_ = subimage < header_.subimages ? subimage : 0;
    header_.type = SampleType::kU8;
    header_.channels = {"R", "G", "B"};
    // An animation gets alpha whatever its features say, because the animation decoder hands out
    // RGBA; without it RowBytes would be three bytes a pixel and ReadFrame would step through the
    // canvas wrongly.
    if (animated_ || features.has_alpha) header_.channels.push_back("A");
    header_.icc_profile = ChunkOf(demux.get(), "ICCP");
    auto webp = std::make_shared<WebpHeader>();
    webp->exif = ChunkOf(demux.get(), "EXIF");
    webp->xmp = ChunkOf(demux.get(), "XMP ");
    header_.codec = std::move(webp);
  }

  void Read(RowSink& sink) override {
    const size_t row_bytes = header_.RowBytes();
    if (animated_) return ReadFrame(sink, row_bytes);
    std::vector<uint8_t> pixels(row_bytes * static_cast<size_t>(header_.height));
    const bool alpha = header_.channels.size() == 4;
    // Both functions share a signature: they decode into the caller's buffer at the given stride
    // and return null on failure. The choice must match the channel count that sized `pixels`.
    const auto decode = alpha ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
    if (!decode(bytes_.data(), bytes_.size(), pixels.data(), pixels.size(),
                static_cast<int>(row_bytes)))
      file_.Fail("cannot read: truncated or not a valid WebP file");
    sink.Take(0, header_.height, pixels.data(), row_bytes);
  }

 private:
  // Frame frame_ of an animation, composed on the canvas as a player shows it, alpha unassociated.
  void ReadFrame(RowSink& sink, size_t row_bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw std::bad_alloc();
    // This is the mode with colours not multiplied by alpha; four bytes a pixel also matches the
    // row_bytes that Read passes in.
    options.color_mode = MODE_RGBA;
    const WebPData data{bytes_.data(), bytes_.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder) file_.Fail("cannot read: truncated or not a valid WebP animation");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // A frame may cover only part of the canvas and build on those before it, so there is no
    // jumping ahead: frame 2 takes three calls, for frames 0, 1 and 2.
    for (int i = 0; i <= frame_; ++i)
      if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        file_.Fail("cannot read its frame " + std::to_string(i) + ": truncated or not valid");
    // The canvas belongs to the decoder and must be handed over before `decoder` goes out of
    // scope.
    sink.Take(0, header_.height, canvas, row_bytes);
  }

  InputFile& file_;
  // The complete file, kept for the reader's life since Read decodes from it.
  std::vector<uint8_t> bytes_;
  bool animated_ = false;
  int frame_ = 0;
};

std::unique_ptr<FrameReader> OpenWebp(InputFile& file, int subimage) {
  return std::make_unique<WebpReader>(file, subimage);
}

// WebP holds 8-bit RGB, with or without alpha.
FileHeader WritableWebp(const FileHeader& wanted) {
  // Starting from a copy keeps the size, ICC profile and codec header. A grey frame is asked for
  // as R, G, B here, so the row layout follows these channels and not the wanted ones.
  FileHeader header = wanted;
  header.type = SampleType::kU8;
  const bool alpha =
      std::find(header.channels.begin(), header.channels.end(), "A") != header.channels.end();
  header.channels = {"R", "G", "B"};
  if (alpha) header.channels.push_back("A");
  return header;
}

// libwebp's lossless effort (0 fastest to 9 smallest) for each setting; WebP has no stored mode,
// so none is the fastest.
int LosslessLevel(Compression compression) {
  switch (compression) {
    case Compression::kNone:
    case Compression::kFast: return 0;
    case Compression::kSmall: return 9;
    case Compression::kAuto: break;
  }
  return 2;
}

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded image with the kept chunks added; false, with `why`, when libwebp fails.
bool WithChunks(const uint8_t* image, size_t bytes, const FileHeader& header, WebPData& out,
                std::string& why) {
  // Null when the frame came from another format or carries no codec header; then the ICC profile
  // is the one chunk that can be added.
  const auto* kept = dynamic_cast<const WebpHeader*>(header.codec.get());
  const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
      {"ICCP", &header.icc_profile},
      {"EXIF", kept ? &kept->exif : nullptr},
      {"XMP ", kept ? &kept->xmp : nullptr}};
  const WebPData data{image, bytes};
  WebPDataInit(&out);
  // With nothing to add, the image is copied as it stands and no mux is made. The copy gives `out`
  // memory of its own, as assembling does, so the caller releases both the same way.
  if (std::none_of(std::begin(chunks), std::end(chunks),
                   [](const auto& chunk) { return chunk.second && !chunk.second->empty(); }))
    return WebPDataCopy(&data, &out) ? true : (why = "out of memory", false);
  // The 1 asks the mux to copy the image, as it does for each chunk below.
  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&data, 1));
  if (!mux) return why = "libwebp cannot read back what it encoded", false;
  for (const auto& [fourcc, chunk] : chunks) {
    if (!chunk || chunk->empty()) continue;
    const WebPData chunk_data{chunk->data(), chunk->size()};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk_data, 1) != WEBP_MUX_OK)
      return why = std::string("libwebp cannot add its ") + fourcc + " chunk", false;
  }
  if (WebPMuxAssemble(mux.get(), &out) != WEBP_MUX_OK)
    return why = "libwebp cannot assemble the file", false;
  return true;
}

void WriteWebp(const FileHeader& header, const RowSource& rows, OutputFile& file,
               const WriteSettings& settings) {
  // Checked before the frame's pixels are allocated and fetched.
  if (header.width > WEBP_MAX_DIMENSION || header.height > WEBP_MAX_DIMENSION)
    throw ToolError(QuotedName(file.path()) + ": cannot write: WebP holds at most " +
                    std::to_string(WEBP_MAX_DIMENSION) + " pixels a side, this frame is " +
                    std::to_string(header.width) + "x" + std::to_string(header.height));
  const size_t row_bytes = header.RowBytes();
  std::vector<uint8_t> pixels(row_bytes * static_cast<size_t>(header.height));
  rows.Give(0, header.height, pixels.data(), row_bytes);

  WebPConfig config;
  if (!WebPConfigInit(&config) ||
      !WebPConfigLosslessPreset(&config, LosslessLevel(settings.compression)))
    throw std::bad_alloc();
  config.exact = 1;  // the colours under transparent pixels are samples too
  config.thread_level = settings.threads > 1 ? 1 : 0;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw std::bad_alloc();
  // The picture itself is on the stack; this frees the pixel memory libwebp attaches to it, also
  // when a later step throws.
  const std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  // Must be set before the import, which otherwise converts to YUV and loses exactness.
  picture.use_argb = 1;
  picture.width = static_cast<int>(header.width);
  picture.height = static_cast<int>(header.height);
  const auto import = header.channels.size() == 4 ? WebPPictureImportRGBA : WebPPictureImportRGB;
  if (!import(&picture, pixels.data(), static_cast<int>(row_bytes))) throw std::bad_alloc();
  // The picture now has its own copy, so the packed rows are released before the encoder takes its
  // memory; clear() would keep the allocation.
  std::vector<uint8_t>().swap(pixels);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool encoded = WebPEncode(&config, &picture) != 0;
  WebPData assembled;
  WebPDataInit(&assembled);
  std::string why = "libwebp failed with error " + std::to_string(picture.error_code);
  // A failed encode skips WithChunks and leaves `why` with the encoder's error code; a failure
  // inside WithChunks replaces that text.
  const bool whole = encoded && WithChunks(writer.mem, writer.size, header, assembled, why);
  // `assembled` has its own copy by now, so the encoder's output can go before the file is
  // written.
  WebPMemoryWriterClear(&writer);
  // Nothing reaches the file unless encoding and assembly both succeeded. The throw waits until
  // `assembled` is released, as no owner would free it.
  if (whole) file.Write(assembled.bytes, assembled.size);
  WebPDataClear(&assembled);
  if (!whole) throw ToolError(QuotedName(file.path()) + ": cannot write: " + why);
}

}  // namespace

const Codec kWebpCodec{"WebP", ".webp", SniffWebp, OpenWebp, WritableWebp, WriteWebp};

}  // namespace qz::io
