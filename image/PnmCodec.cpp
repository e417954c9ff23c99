// SPDX-License-Identifier: GPL-2.0-or-later
// Netpbm files (PBM, PGM, PPM, PAM), binary and plain, read and written by the tool itself: 8- and
// 16-bit samples as stored (a maxval other than 255 or 65535 spread over the sample type's
// range), alpha as stored; written as P5 or P6, or as P7 for alpha or a PAM input.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Formats.h"

namespace qz::io {

namespace {

// What a PNM writer keeps from a PNM input: whether it was a PAM, written as a PAM again.
struct PnmHeader final : CodecHeader {
  bool pam = false;
};

bool SniffPnm(const uint8_t* head, size_t bytes) {
  return bytes >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && std::isspace(head[2]);
}

// The input read through a buffer: the header's tokens, plain samples and binary rows.
class PnmStream {
 public:
  explicit PnmStream(InputFile& file) : file_(file) {}

  // The next byte, or -1 at the end of the file.
  int Get() {
    if (at_ == size_) {
      size_ = file_.Read(buffer_, sizeof buffer_);
      at_ = 0;
      if (size_ == 0) return -1;
    }
    return buffer_[at_++];
  }

  // The next whitespace-separated token, skipping comments; empty at the end of the file.
  std::string Token() {
    int c = Get();
    for (; c == '#' || (c >= 0 && std::isspace(c)); c = Get())
      if (c == '#')
        while (c >= 0 && c != '\n' && c != '\r') c = Get();
    std::string token;
    for (; c >= 0 && !std::isspace(c) && c != '#' && token.size() < 64; c = Get())
      token.push_back(static_cast<char>(c));
    if (c == '#') --at_;  // a comment right after a token is skipped by the next call
    return token;
  }

  // The next number of the header or of plain samples; fails naming `what` otherwise.
  uint32_t Number(const char* what) {
    const std::string token = Token();
    if (token.empty() || token.size() > 10 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return std::isdigit(c); }) ||
        std::stoull(token) > UINT32_MAX)
      file_.Fail(token.empty() ? std::string("cannot read: truncated, its PNM data ends early")
                               : "cannot read: its " + std::string(what) + " '" + token +
                                     "' is not a number");
    return static_cast<uint32_t>(std::stoull(token));
  }

  // Exactly `bytes` bytes; fails at the end of the file.
  void Bytes(uint8_t* to, size_t bytes) {
    const size_t buffered = std::min(bytes, size_ - at_);
    std::memcpy(to, buffer_ + at_, buffered);
    at_ += buffered;
    if (buffered < bytes && file_.Read(to + buffered, bytes - buffered) != bytes - buffered)
      file_.Fail("cannot read: truncated, its PNM data ends early");
  }

 private:
  InputFile& file_;
  uint8_t buffer_[1 << 16];
  size_t size_ = 0, at_ = 0;
};

class PnmReader final : public FrameReader {
 public:
  explicit PnmReader(InputFile& file) : file_(file), stream_(std::make_unique<PnmStream>(file)) {
    stream_->Get();
    kind_ = stream_->Get() - '0';
    auto pnm = std::make_shared<PnmHeader>();
    pnm->pam = kind_ == 7;
    if (kind_ == 7) {
      ReadPamHeader();
    } else {
      header_.width = stream_->Number("width");
      header_.height = stream_->Number("height");
      maxval_ = kind_ == 1 || kind_ == 4 ? 1 : stream_->Number("maxval");
      const bool colour = kind_ == 3 || kind_ == 6;
      header_.channels =
          colour ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"};
      // Token has taken the one whitespace byte that ends the header.
    }
    if (maxval_ < 1 || maxval_ > 65535)
      file_.Fail("cannot read: its maxval " + std::to_string(maxval_) + " is not from 1 to 65535");
    header_.type = maxval_ > 255 ? SampleType::kU16 : SampleType::kU8;
    header_.codec = std::move(pnm);
  }

  void Read(RowSink& sink) override { ReadRows(header_.height, sink); }

  bool ReadsInBands() const override { return true; }

  // Bands of about 256 KiB, each sample checked against maxval and spread over the type's range.
  void ReadRows(int64_t rows_wanted, RowSink& sink) override {
    const int64_t last = std::min(header_.height, next_row_ + rows_wanted);
    const size_t row_bytes = header_.RowBytes();
    const size_t samples = static_cast<size_t>(header_.width) * header_.channels.size();
    const int64_t band =
        std::clamp<int64_t>(static_cast<int64_t>((size_t{256} << 10) / row_bytes), 1, 64);
    std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(std::min(band, last - next_row_)));
    std::vector<uint8_t> packed;
    for (int64_t first = next_row_; first < last; first += band) {
      const int64_t count = std::min(band, last - first);
      for (int64_t r = 0; r < count; ++r) {
        uint8_t* row = rows.data() + static_cast<size_t>(r) * row_bytes;
        if (kind_ == 4) {
          packed.resize((static_cast<size_t>(header_.width) + 7) / 8);
          stream_->Bytes(packed.data(), packed.size());
          for (size_t x = 0; x < samples; ++x)
            row[x] = (packed[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
          continue;
        }
        if (kind_ >= 5)
          stream_->Bytes(row, row_bytes);
        else
          ReadPlainRow(row, samples);
        Spread(row, samples);
      }
      sink.Take(first, count, rows.data(), row_bytes);
    }
    next_row_ = last;
  }

 private:
  void ReadPamHeader() {
    std::string tuple_type;
    uint32_t depth = 0;
    for (std::string token; (token = stream_->Token()) != "ENDHDR";) {
      if (token.empty()) file_.Fail("cannot read: truncated, its PAM header has no ENDHDR");
      if (token == "WIDTH")
        header_.width = stream_->Number("width");
      else if (token == "HEIGHT")
        header_.height = stream_->Number("height");
      else if (token == "DEPTH")
        depth = stream_->Number("depth");
      else if (token == "MAXVAL")
        maxval_ = stream_->Number("maxval");
      else if (token == "TUPLTYPE")
        tuple_type = stream_->Token();
      else
        file_.Fail("cannot read: its PAM header has an unknown line '" + token + "'");
    }
    // ENDHDR ends its line; the samples start after the newline, which Token consumed.
    const bool alpha =
        tuple_type.size() > 6 && tuple_type.substr(tuple_type.size() - 6) == "_ALPHA";
    const bool colour = tuple_type.rfind("RGB", 0) == 0 || (tuple_type.empty() && depth >= 3);
    header_.channels =
        colour ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"};
    if (alpha || (tuple_type.empty() && (depth == 2 || depth == 4)))
      header_.channels.push_back("A");
    for (uint32_t extra = 0; header_.channels.size() < depth && extra < 8; ++extra)
      header_.channels.push_back("tuple sample " + std::to_string(header_.channels.size() + 1));
    if (header_.channels.size() != depth)
      file_.Fail("cannot read: its PAM depth " + std::to_string(depth) + " does not fit its " +
                 (tuple_type.empty() ? "samples" : "tuple type " + tuple_type));
  }

  void ReadPlainRow(uint8_t* row, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
      uint32_t v = 0;
      if (kind_ == 1) {
        int c = stream_->Get();
        while (c >= 0 && (std::isspace(c) || c == '#')) {
          if (c == '#')
            while (c >= 0 && c != '\n') c = stream_->Get();
          c = stream_->Get();
        }
        if (c != '0' && c != '1')
          file_.Fail(c < 0 ? "cannot read: truncated, its PNM data ends early"
                           : "cannot read: its PBM data holds something other than 0 and 1");
        v = c == '1' ? 0 : 1;  // PBM's 1 is black
      } else {
        v = stream_->Number("sample");
      }
      if (v > maxval_) Above(v);
      if (header_.type == SampleType::kU16) {
        const auto code = static_cast<uint16_t>(v);
        std::memcpy(row + 2 * i, &code, 2);
      } else {
        row[i] = static_cast<uint8_t>(v);
      }
    }
  }

  // Big-endian binary codes to host order, each checked against maxval and spread over the
  // type's range when maxval is not its largest code.
  void Spread(uint8_t* row, size_t samples) const {
    const bool binary = kind_ >= 5;
    if (header_.type == SampleType::kU16) {
      for (size_t i = 0; i < samples; ++i) {
        uint16_t v;
        if (binary)
          v = static_cast<uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
        else
          std::memcpy(&v, row + 2 * i, 2);
        if (v > maxval_) Above(v);
        if (maxval_ != 65535) v = static_cast<uint16_t>((v * 65535u + maxval_ / 2) / maxval_);
        std::memcpy(row + 2 * i, &v, 2);
      }
      return;
    }
    for (size_t i = 0; i < samples; ++i) {
      if (row[i] > maxval_) Above(row[i]);
      if (maxval_ != 255) row[i] = static_cast<uint8_t>((row[i] * 255u + maxval_ / 2) / maxval_);
    }
  }

  [[noreturn]] void Above(uint32_t v) const {
    file_.Fail("cannot read: a sample of " + std::to_string(v) + " is above its maxval " +
               std::to_string(maxval_));
  }

  InputFile& file_;
  std::unique_ptr<PnmStream> stream_;
  int kind_ = 0;  // the digit after P
  uint32_t maxval_ = 0;
  int64_t next_row_ = 0;  // the next row ReadRows reads
};

std::unique_ptr<FrameReader> OpenPnm(InputFile& file, int subimage) {
  (void)subimage;  // the first image of the file is the one read
  return std::make_unique<PnmReader>(file);
}

// Netpbm's header, then the samples in bands of about 1 MiB, big-endian.
class PnmWriter final : public BandWriter {
 public:
  PnmWriter(const FileHeader& header, OutputFile& file) : header_(header), file_(file) {
    const bool alpha = header.channels.back() == "A";
    const bool grey = header.channels.front() == "Y";
    const auto* source = dynamic_cast<const PnmHeader*>(header.codec.get());
    const std::string size = std::to_string(header.width) + " " + std::to_string(header.height);
    const std::string maxval = header.type == SampleType::kU16 ? "65535" : "255";
    std::string head;
    if (alpha || (source && source->pam))
      head = "P7\nWIDTH " + std::to_string(header.width) + "\nHEIGHT " +
             std::to_string(header.height) + "\nDEPTH " + std::to_string(header.channels.size()) +
             "\nMAXVAL " + maxval + "\nTUPLTYPE " + (grey ? "GRAYSCALE" : "RGB") +
             (alpha ? "_ALPHA" : "") + "\nENDHDR\n";
    else
      head = std::string(grey ? "P5\n" : "P6\n") + size + "\n" + maxval + "\n";
    ok_ = file.Write(head.data(), head.size());
  }

  void Write(int64_t first, int64_t rows, const RowSource& source) override {
    const size_t row_bytes = header_.RowBytes();
    const int64_t band =
        std::clamp<int64_t>(static_cast<int64_t>((size_t{1} << 20) / row_bytes), 1, 256);
    std::vector<uint8_t> samples(row_bytes * static_cast<size_t>(std::min(band, rows)));
    for (int64_t top = first; top < first + rows && ok_; top += band) {
      const int64_t count = std::min(band, first + rows - top);
      source.Give(top, count, samples.data(), row_bytes);
      const size_t bytes = row_bytes * static_cast<size_t>(count);
      if (header_.type == SampleType::kU16)  // PNM samples are big-endian
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(samples[i], samples[i + 1]);
      ok_ = file_.Write(samples.data(), bytes);
    }
  }

  void Finish() override {}

 private:
  const FileHeader& header_;
  OutputFile& file_;
  bool ok_;  // false once a write has failed, its reason kept by the file
};

void WritePnm(const FileHeader& header, const RowSource& rows, OutputFile& file,
              const WriteSettings&) {
  PnmWriter(header, file).Write(0, header.height, rows);
}

std::unique_ptr<BandWriter> WritePnmBands(const FileHeader& header, OutputFile& file,
                                          const WriteSettings&) {
  return std::make_unique<PnmWriter>(header, file);
}

}  // namespace

const Codec kPnmCodec{"PNM",   ".pnm .pbm .pgm .ppm .pam", SniffPnm,     OpenPnm,
                      WritableAsIntegers, WritePnm, WritePnmBands};

}  // namespace qz::io
