// SPDX-License-Identifier: GPL-2.0-or-later
// JPEG through libjpeg-turbo: grey and colour baseline or progressive files, read and written in
// bands of rows, with the input's quantisation, sampling, ICC profile and other markers kept.
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Codec.h"

namespace qz::io {

namespace {

// What a JPEG writer gives back of the file it came from: its quantisation tables and sampling
// (so that its quality is kept), its density, and its application markers (EXIF, XMP...).
struct JpegHeader final : CodecHeader {
  struct Component {
    int quant_table, h_sampling, v_sampling;
  };
  std::array<std::vector<uint16_t>, NUM_QUANT_TBLS> quant_tables;  // 64 values, or empty
  std::vector<Component> components;
  uint8_t density_unit = 0;
  uint16_t x_density = 1, y_density = 1;
  std::vector<std::pair<int, std::vector<uint8_t>>> markers;  // APP1..APP15 but ICC and Adobe, COM
};

// libjpeg's errors jump back to the call that met them with the library's message; warnings that
// mean the data is cut short or corrupt are errors too; nothing is printed.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";

  static void Exit(j_common_ptr cinfo) {
    auto& self = *reinterpret_cast<JpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, self.message);
    std::longjmp(self.jump, 1);
  }
  static void Emit(j_common_ptr cinfo, int level) {
    // Only warnings (level -1) matter; these three leave every pixel as stored.
    const int code = cinfo->err->msg_code;
    if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM && code != JWRN_BOGUS_ICC)
      Exit(cinfo);
  }
  static void Quiet(j_common_ptr) {}

  explicit JpegErrors(jpeg_common_struct& cinfo) {
    cinfo.err = jpeg_std_error(&manager);
    manager.error_exit = Exit;
    manager.emit_message = Emit;
    manager.output_message = Quiet;
  }
};

// Runs `call`, which holds nothing that needs destroying, so that a longjmp out of libjpeg
// skips no destructor; returns the library's message, or null when the call succeeded.
template <typename Call>
const char* Guarded(JpegErrors& errors, Call&& call) {
  if (setjmp(errors.jump) != 0) return errors.message;
  call();
  return nullptr;
}

// The input file as libjpeg's source: buffered reads; the end of the file is the library's own
// "premature end" warning, which the error manager turns into an error.
struct Source {
  jpeg_source_mgr manager;
  InputFile* file;
  JOCTET buffer[64 << 10];

  static void Init(j_decompress_ptr) {}
  static boolean Fill(j_decompress_ptr cinfo) {
    auto& self = *reinterpret_cast<Source*>(cinfo->src);
    size_t n = 0;
    bool failed = false;
    // Read throws on an I/O error, which must not unwind through libjpeg.
    try {
      n = self.file->Read(self.buffer, sizeof self.buffer);
    } catch (...) {
      failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_FILE_READ);
    if (n == 0) WARNMS(cinfo, JWRN_JPEG_EOF);
    self.manager.next_input_byte = self.buffer;
    self.manager.bytes_in_buffer = n;
    return TRUE;
  }
  static void Skip(j_decompress_ptr cinfo, long bytes) {
    auto& src = *cinfo->src;
    while (bytes > static_cast<long>(src.bytes_in_buffer)) {
      bytes -= static_cast<long>(src.bytes_in_buffer);
      src.bytes_in_buffer = 0;
      Fill(cinfo);
    }
    if (bytes > 0) {
      src.next_input_byte += bytes;
      src.bytes_in_buffer -= static_cast<size_t>(bytes);
    }
  }
  static void Term(j_decompress_ptr) {}
};

// The output file as libjpeg's destination; a failed write stops the library with its own error.
struct Destination {
  jpeg_destination_mgr manager;
  OutputFile* file;
  JOCTET buffer[64 << 10];

  static void Init(j_compress_ptr cinfo) {
    auto& self = *reinterpret_cast<Destination*>(cinfo->dest);
    self.manager.next_output_byte = self.buffer;
    self.manager.free_in_buffer = sizeof self.buffer;
  }
  static boolean Empty(j_compress_ptr cinfo) {
    auto& self = *reinterpret_cast<Destination*>(cinfo->dest);
    if (!self.file->Write(self.buffer, sizeof self.buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
    Init(cinfo);
    return TRUE;
  }
  static void Term(j_compress_ptr cinfo) {
    auto& self = *reinterpret_cast<Destination*>(cinfo->dest);
    if (!self.file->Write(self.buffer, sizeof self.buffer - self.manager.free_in_buffer))
      ERREXIT(cinfo, JERR_FILE_WRITE);
  }
};

// A band of rows of about 4 MiB, for the conversions to share out, with libjpeg's row pointers.
struct Band {
  Band(size_t row_bytes, int64_t height)
      : rows(std::clamp<int64_t>(int64_t{4 << 20} / int64_t(row_bytes), 1, height)),
        samples(size_t(rows) * row_bytes),
        pointers(size_t(rows)) {
    for (size_t r = 0; r < pointers.size(); ++r) pointers[r] = samples.data() + r * row_bytes;
  }
  int64_t rows;
  std::vector<uint8_t> samples;
  std::vector<JSAMPROW> pointers;
};

bool IsIccMarker(const jpeg_saved_marker_ptr m) {
  return m->marker == JPEG_APP0 + 2 && m->data_length >= 12 &&
         std::memcmp(m->data, "ICC_PROFILE", 12) == 0;
}

// A decompressor and its error manager, destroyed with its owner however far it got.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{*reinterpret_cast<jpeg_common_struct*>(&cinfo)};
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

class JpegReader final : public FrameReader {
 public:
  explicit JpegReader(InputFile& file)
      : file_(file), cinfo_(decompressor_.cinfo), errors_(decompressor_.errors) {
    source_->file = &file;
    source_->manager = {
        nullptr, 0, Source::Init, Source::Fill, Source::Skip, jpeg_resync_to_restart, Source::Term};
    if (const char* error = Guarded(errors_, [&] { jpeg_create_decompress(&cinfo_); }))
      file.Fail(std::string("cannot read it as JPEG: ") + error);
    decompressor_.created = true;
    cinfo_.src = &source_->manager;
    const char* error = Guarded(errors_, [&] {
      jpeg_save_markers(&cinfo_, JPEG_COM, 0xFFFF);
      // Not APP0 (JFIF) nor APP14 (Adobe): libjpeg writes those for what it encodes.
      for (int app = 1; app < 16; ++app)
        if (app != 14) jpeg_save_markers(&cinfo_, JPEG_APP0 + app, 0xFFFF);
      jpeg_read_header(&cinfo_, TRUE);
    });
    if (error) file.Fail(std::string("cannot read it as JPEG: ") + error);
    header_.width = cinfo_.image_width;
    header_.height = cinfo_.image_height;
    header_.type = SampleType::kU8;
    switch (cinfo_.jpeg_color_space) {
      case JCS_GRAYSCALE: header_.channels = {"Y"}; break;
      case JCS_RGB:
      case JCS_YCbCr: header_.channels = {"R", "G", "B"}; break;
      // Refused by the image layer, naming them.
      case JCS_CMYK:
      case JCS_YCCK: header_.channels = {"C", "M", "Y", "K"}; break;
      default:
        for (int c = 1; c <= cinfo_.num_components; ++c)
          header_.channels.push_back("component " + std::to_string(c));
        break;
    }
    KeepHeader();
  }
  void Read(RowSink& sink) override {
    cinfo_.out_color_space = header_.channels.size() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    const size_t row_bytes = header_.RowBytes();
    Band band(row_bytes, header_.height);
    Check(Guarded(errors_, [&] { jpeg_start_decompress(&cinfo_); }));
    for (int64_t top = 0; top < header_.height; top += band.rows) {
      const int64_t rows = std::min(band.rows, header_.height - top);
      Check(Guarded(errors_, [&] {
        for (int64_t done = 0; done < rows;)
          done +=
              jpeg_read_scanlines(&cinfo_, band.pointers.data() + done, JDIMENSION(rows - done));
      }));
      sink.Take(top, rows, band.samples.data(), row_bytes);
    }
    Check(Guarded(errors_, [&] { jpeg_finish_decompress(&cinfo_); }));
  }

 private:
  void Check(const char* error) const {
    if (error) file_.Fail(std::string("cannot read its pixels: ") + error);
  }

  void KeepHeader() {
    auto codec = std::make_shared<JpegHeader>();
    if (EncoderCanReuseTables()) {
      for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (const JQUANT_TBL* table = cinfo_.quant_tbl_ptrs[t])
          codec->quant_tables[size_t(t)].assign(table->quantval, table->quantval + DCTSIZE2);
      for (int c = 0; c < cinfo_.num_components; ++c) {
        const jpeg_component_info& info = cinfo_.comp_info[c];
        codec->components.push_back({info.quant_tbl_no, info.h_samp_factor, info.v_samp_factor});
      }
    }
    if (cinfo_.saw_JFIF_marker) {
      codec->density_unit = cinfo_.density_unit;
      codec->x_density = cinfo_.X_density;
      codec->y_density = cinfo_.Y_density;
    }
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next)
      if (!IsIccMarker(m))
        codec->markers.emplace_back(m->marker,
                                    std::vector<uint8_t>(m->data, m->data + m->data_length));
    JOCTET* icc = nullptr;
    unsigned int icc_bytes = 0;
    if (Guarded(errors_, [&] { jpeg_read_icc_profile(&cinfo_, &icc, &icc_bytes); }) == nullptr &&
        icc) {
      header_.icc_profile.assign(icc, icc + icc_bytes);
      std::free(icc);
    }
    header_.codec = std::move(codec);
  }

  // Whether the encoder can take this file's tables and sampling: a decoder accepts values an
  // encoder divides by (a zero step) or cannot lay out, so only steps from 1 and the usual
  // sampling (luma 1 or 2 each way, chroma 1) are kept; other files are written at the default.
  bool EncoderCanReuseTables() const {
    for (int c = 0; c < cinfo_.num_components; ++c) {
      const jpeg_component_info& info = cinfo_.comp_info[c];
      const int most = c == 0 ? 2 : 1;
      if (info.h_samp_factor < 1 || info.h_samp_factor > most || info.v_samp_factor < 1 ||
          info.v_samp_factor > most || info.quant_tbl_no < 0 || info.quant_tbl_no >= NUM_QUANT_TBLS)
        return false;
      const JQUANT_TBL* table = cinfo_.quant_tbl_ptrs[info.quant_tbl_no];
      if (!table || std::any_of(table->quantval, table->quantval + DCTSIZE2,
                                [](UINT16 step) { return step == 0 || step > 32767; }))
        return false;
    }
    return true;
  }

  InputFile& file_;
  std::unique_ptr<Source> source_ = std::make_unique<Source>();
  Decompressor decompressor_;  // after the source it reads from, so destroyed before it
  jpeg_decompress_struct& cinfo_;
  JpegErrors& errors_;
};

std::unique_ptr<FrameReader> OpenJpeg(InputFile& file, int) {
  return std::make_unique<JpegReader>(file);
}

bool IsJpeg(const uint8_t* head, size_t bytes) {
  return bytes >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// JPEG stores 8-bit grey or colour and no alpha.
FileHeader WritableJpeg(const FileHeader& wanted) {
  FileHeader header = wanted;
  header.type = SampleType::kU8;
  const bool grey =
      std::find(wanted.channels.begin(), wanted.channels.end(), "Y") != wanted.channels.end();
  header.channels = grey ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
  return header;
}

// Quality and sampling: the source JPEG's tables when it was one, else 90 and 4:2:0 by default;
// --compression picks 100 and 4:4:4 (none), 85 (fast) or 75 with optimised codes (small).
void SetQuality(jpeg_compress_struct& cinfo, const FileHeader& header, Compression compression) {
  const auto* source = dynamic_cast<const JpegHeader*>(header.codec.get());
  if (compression == Compression::kAuto && source &&
      source->components.size() == size_t(cinfo.num_components)) {
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
      const auto& values = source->quant_tables[size_t(t)];
      if (values.empty()) continue;
      if (!cinfo.quant_tbl_ptrs[t])
        cinfo.quant_tbl_ptrs[t] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
      std::copy(values.begin(), values.end(), cinfo.quant_tbl_ptrs[t]->quantval);
      cinfo.quant_tbl_ptrs[t]->sent_table = FALSE;
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
      const auto& kept = source->components[size_t(c)];
      cinfo.comp_info[c].quant_tbl_no = kept.quant_table;
      cinfo.comp_info[c].h_samp_factor = kept.h_sampling;
      cinfo.comp_info[c].v_samp_factor = kept.v_sampling;
    }
    return;
  }
  const int quality = compression == Compression::kNone    ? 100
                      : compression == Compression::kFast  ? 85
                      : compression == Compression::kSmall ? 75
                                                           : 90;
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = compression == Compression::kSmall ? TRUE : FALSE;
  if (compression == Compression::kNone)
    for (int c = 0; c < cinfo.num_components; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
}

// Compresses the rows; returns libjpeg's message on failure, null on success. Owns nothing that
// needs destroying between the library's calls, so that its longjmp skips no destructor.
const char* Compress(jpeg_compress_struct& cinfo, JpegErrors& errors, Destination& destination,
                     const FileHeader& header, const RowSource& rows, Compression compression,
                     Band& band) {
  const auto* source = dynamic_cast<const JpegHeader*>(header.codec.get());
  if (const char* error = Guarded(errors, [&] {
        jpeg_create_compress(&cinfo);
        cinfo.dest = &destination.manager;
        cinfo.image_width = JDIMENSION(header.width);
        cinfo.image_height = JDIMENSION(header.height);
        cinfo.input_components = int(header.channels.size());
        cinfo.in_color_space = header.channels.size() == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        SetQuality(cinfo, header, compression);
        if (source) {
          cinfo.density_unit = source->density_unit;
          cinfo.X_density = source->x_density;
          cinfo.Y_density = source->y_density;
        }
        jpeg_start_compress(&cinfo, TRUE);
        if (!header.icc_profile.empty())
          jpeg_write_icc_profile(&cinfo, header.icc_profile.data(),
                                 unsigned(header.icc_profile.size()));
        if (source)
          for (const auto& [marker, data] : source->markers)
            jpeg_write_marker(&cinfo, marker, data.data(), unsigned(data.size()));
      }))
    return error;
  for (int64_t top = 0; top < header.height; top += band.rows) {
    const int64_t count = std::min(band.rows, header.height - top);
    rows.Give(top, count, band.samples.data(), header.RowBytes());
    if (const char* error = Guarded(errors, [&] {
          for (int64_t done = 0; done < count;)
            done +=
                jpeg_write_scanlines(&cinfo, band.pointers.data() + done, JDIMENSION(count - done));
        }))
      return error;
  }
  return Guarded(errors, [&] { jpeg_finish_compress(&cinfo); });
}

void WriteJpeg(const FileHeader& header, const RowSource& rows, OutputFile& file,
               const WriteSettings& settings) {
  Band band(header.RowBytes(), header.height);
  jpeg_compress_struct cinfo{};
  JpegErrors errors(*reinterpret_cast<jpeg_common_struct*>(&cinfo));
  const auto destination = std::make_unique<Destination>();
  destination->file = &file;
  destination->manager = {nullptr, 0, Destination::Init, Destination::Empty, Destination::Term};
  struct Destroy {
    jpeg_compress_struct& cinfo;
    ~Destroy() { jpeg_destroy_compress(&cinfo); }
  } destroy{cinfo};
  if (const char* error =
          Compress(cinfo, errors, *destination, header, rows, settings.compression, band)) {
    if (!file.failed()) file.SetFailure(error);
    throw ToolError(QuotedName(file.path()) + ": cannot write: " + file.failure());
  }
}

}  // namespace

extern const Codec kJpegCodec{"JPEG",   ".jpg .jpeg .jpe .jfif", IsJpeg, OpenJpeg, WritableJpeg,
                              WriteJpeg};

}  // namespace qz::io
