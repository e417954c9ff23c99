// SPDX-License-Identifier: GPL-2.0-or-later
// The image layer's buffered file access: reads served through the read-ahead give the file's
// bytes at every read size, and writes gathered before they reach the file end as the same bytes
// as the same calls made unbuffered, seeks, rewrites and read-backs included; the two-level check
// that `--compression auto` uses.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "../image/ImageFiles.h"
#include "../image/ReadWindow.h"
#include "../image/TwoLevel.h"
#include "CaseName.h"
#include "TestFolder.h"

namespace {

using BufferedFileTest = TestFolder;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from their neighbours, so that a read from the wrong place shows.
std::string Pattern(size_t bytes) {
  std::string text(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return text;
}

TEST_F(BufferedFileTest, ReadsGiveTheFileAtEveryReadSize) {
  const std::string path = Path("in.bin"), expected = Pattern(700001);
  std::ofstream(path, std::ios::binary) << expected;
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{300000}, size_t{1 << 20}}) {
    qz::io::InputFile file(path);
    std::string got;
    std::vector<char> buffer(piece);
    for (size_t n; (n = file.Read(buffer.data(), piece)) > 0;) got.append(buffer.data(), n);
    EXPECT_EQ(got, expected) << "reads of " << piece;
    file.Rewind();
    char first[3];
    ASSERT_EQ(file.Read(first, 3), 3u);
    EXPECT_EQ(std::string(first, 3), expected.substr(0, 3)) << "after rewinding";
    char at[5];
    ASSERT_TRUE(file.ReadAt(500000, at, 5));  // positional, whatever was read ahead
    EXPECT_EQ(std::string(at, 5), expected.substr(500000, 5));
  }
}

// A window's reads are the file's, wherever they start and end: within a window, across its end,
// larger than a window, after a jump back, and at the end of the file, where a read that runs
// past it is false as ReadAt's is.
TEST_F(BufferedFileTest, WindowReadsAreTheFilesAndEndWhereItEnds) {
  const std::string path = Path("in.bin"), expected = Pattern(700001);
  std::ofstream(path, std::ios::binary) << expected;
  qz::io::InputFile file(path);
  qz::io::ReadWindow window(file);
  const std::pair<uint64_t, size_t> kReads[] = {
      {8, 8},      {16, 100},     {262100, 200}, {1000, 300000}, {12, 4},
      {699990, 11}, {700000, 1},  {700001, 0},   {5, 262144},    {262143, 2}};
  for (const auto& [offset, bytes] : kReads) {
    std::string got(bytes, '\0');
    ASSERT_TRUE(window.ReadAt(offset, got.data(), bytes)) << offset << " + " << bytes;
    EXPECT_EQ(got, expected.substr(offset, bytes)) << offset << " + " << bytes;
  }
  char past[2];
  EXPECT_FALSE(window.ReadAt(700000, past, 2));
  EXPECT_FALSE(window.ReadAt(700001, past, 1));
  EXPECT_FALSE(window.ReadAt(400000, std::vector<char>(400000).data(), 400000));
}

TEST_F(BufferedFileTest, GatheredWritesEndAsTheCallsWrote) {
  const std::string path = Path("out.bin");
  std::string model;
  const auto put = [&model](uint64_t at, const std::string& bytes) {
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
  };
  {
    qz::io::OutputFile file(path);
    // Small appends, as a codec writes chunk headers; one larger than the gathering buffer.
    uint64_t at = 0;
    for (const size_t size : {size_t{8}, size_t{170}, size_t{5000}, size_t{600000}, size_t{13}}) {
      const std::string bytes = Pattern(size).substr(0, size);
      ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
      put(at, bytes);
      at += size;
      EXPECT_EQ(file.Tell(), at);
      EXPECT_EQ(file.Size(), at);
    }
    // A header patched in place while later bytes are still gathered, as TIFF and EXR do.
    ASSERT_TRUE(file.Write("tail", 4));
    put(at, "tail");
    ASSERT_TRUE(file.WriteAt(2, "HEAD", 4));
    put(2, "HEAD");
    EXPECT_EQ(file.Tell(), 6u);
    // A seek back, then appends there again, then a read-back of bytes not yet written out.
    ASSERT_TRUE(file.Seek(100));
    ASSERT_TRUE(file.Write("seek", 4));
    put(100, "seek");
    char back[4];
    ASSERT_TRUE(file.ReadAt(100, back, 4));
    EXPECT_EQ(std::string(back, 4), "seek");
    ASSERT_TRUE(file.Seek(file.Size()));
    ASSERT_TRUE(file.Write("end", 3));
    put(model.size(), "end");
    const qz::io::FolderSyncs syncs;  // the folder synced when it ends, the file whole now
    file.Commit();
    EXPECT_EQ(Contents(path), model);
  }
  EXPECT_EQ(Contents(path), model);
}

struct TwoLevelCase {
  const char* name;
  qz::io::SampleType type;
  std::vector<std::string> channels;
  std::vector<uint32_t> samples;  // interleaved, one pixel after another
  bool two_level;
};

const TwoLevelCase kTwoLevelCases[] = {
    {"GreyTwoValues", qz::io::SampleType::kU8, {"Y"}, {0, 255, 255, 0, 0}, true},
    {"GreyThreeValues", qz::io::SampleType::kU8, {"Y"}, {0, 255, 128, 0}, false},
    {"OneValue", qz::io::SampleType::kU16, {"Y"}, {7, 7, 7}, true},
    // Each colour channel has its own two values; alpha, copied by the effect, may take any.
    {"RgbEachTwo", qz::io::SampleType::kU8, {"R", "G", "B"}, {0, 10, 20, 255, 10, 30}, true},
    {"RgbBlueThree", qz::io::SampleType::kU8, {"R", "G", "B"},
     {0, 10, 20, 255, 10, 30, 0, 10, 40}, false},
    {"SoftAlpha", qz::io::SampleType::kU16, {"R", "G", "B", "A"},
     {0, 0, 0, 1, 65535, 65535, 65535, 2, 0, 0, 0, 3}, true},
    {"Sixteen", qz::io::SampleType::kU16, {"Y", "A"}, {0, 5, 32768, 6, 32769, 7}, false},
    {"FloatBits", qz::io::SampleType::kFloat, {"Y"}, {0x3F800000, 0, 0x3F800000}, true},
    {"FloatThird", qz::io::SampleType::kFloat, {"Y"}, {0x3F800000, 0, 0x3F800001}, false},
};

class TwoLevel : public ::testing::TestWithParam<TwoLevelCase> {};

// Packs the case's samples at their type's size.
std::vector<uint8_t> Packed(const TwoLevelCase& c) {
  const size_t size = qz::io::SampleBytes(c.type);
  std::vector<uint8_t> bytes(c.samples.size() * size);
  for (size_t i = 0; i < c.samples.size(); ++i)
    for (size_t b = 0; b < size; ++b) bytes[i * size + b] = uint8_t(c.samples[i] >> (8 * b));
  return bytes;
}

TEST_P(TwoLevel, SeesAThirdValueOfAnyColourChannel) {
  const TwoLevelCase& c = GetParam();
  qz::io::FileHeader header;
  header.type = c.type;
  header.channels = c.channels;
  const std::vector<uint8_t> bytes = Packed(c);
  const size_t pixels = c.samples.size() / c.channels.size();
  EXPECT_EQ(qz::io::TwoLevelCheck(header).Take(bytes.data(), pixels), c.two_level);
  // Pixel by pixel, the values are remembered from one call to the next.
  qz::io::TwoLevelCheck check(header);
  for (size_t p = 0; p < pixels; ++p)
    check.Take(bytes.data() + p * header.PixelBytes(), 1);
  EXPECT_EQ(check.two_level(), c.two_level);
  check.Reset();
  EXPECT_TRUE(check.Take(bytes.data(), 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoLevel, ::testing::ValuesIn(kTwoLevelCases), CaseName());

}  // namespace
