// SPDX-License-Identifier: GPL-2.0-or-later
// Outputs as the image layer writes them: any name the file system takes, up to 255 bytes, under a
// short temporary name; the temporary file readable by its owner alone until it is given its
// final mode just before the rename; a sync that fails fails the write and keeps the old file;
// and a name in capitals gives the same bytes as in small letters.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "../image/Formats.h"
#include "../image/Image.h"
#include "../image/ImageFiles.h"
#include "../image/OiioModule.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "TestFolder.h"

namespace {

// The OpenImageIO module for the formats it writes, from beside the tests, where the tool would
// tell the image library it is.
[[maybe_unused]] const bool kModuleLocated = [] {
  qz::io::SetOiioModulePath(qz::support::ExecutableDirectory() + qz::io::kOiioModuleFileName);
  return true;
}();

namespace fs = std::filesystem;
using OIIO::TypeDesc;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class OutputFileTest : public TestFolder {
 protected:
  // A small RGBA frame as read from a PNG, for writing in every format.
  qz::io::Image Source() {
    OIIO::ImageSpec header(7, 5, 4, TypeDesc::UINT8);
    header.attribute("oiio:UnassociatedAlpha", 1);
    std::vector<uint8_t> pixels(7 * 5 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 53 + 7);
    const std::string path = Path("source.png");
    const auto out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out && out->open(path, header) &&
                out->write_image(TypeDesc::UINT8, pixels.data()) && out->close());
    return qz::io::ReadImage(path, {});
  }
  void Write(const qz::io::Image& source, const std::string& path) {
    qz::io::WriteImage(path, source.frame, source, {});
  }
  // No temporary file is left in the test's folder.
  void ExpectNoTemporaryFiles() const {
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".qz-"), std::string::npos) << entry.path();
  }
};

struct NameCase {
  const char* name;
  std::string file;
  bool image;  // written by WriteImage; else as bytes, as reports and histogram parts are
};
const NameCase kNames[] = {
    {"Short", "o.png", true},
    {"Png250Bytes", std::string(246, 'n') + ".png", true},
    {"Tga250Bytes", std::string(246, 't') + ".tga", true},
    {"Json255Bytes", std::string(250, 'j') + ".json", false},
    {"NoExtension255Bytes", std::string(255, 'x'), false},
    {"ExtensionOf250Bytes", "r." + std::string(250, 'e'), false},
    {"Hidden255Bytes", "." + std::string(254, 'h'), false},
};

class OutputNameTest : public OutputFileTest, public ::testing::WithParamInterface<NameCase> {};

// The temporary name stays short (at most 71 bytes, see ImageFiles.cpp), so the output's own
// name may be as long as the file system allows.
TEST_P(OutputNameTest, AnyLegalNameIsWritten) {
  const std::string path = Path(GetParam().file);
  if (GetParam().image) {
    Write(Source(), path);
    EXPECT_EQ(qz::io::ReadImage(path, {}).frame.width(), 7);
  } else {
    qz::io::OutputFile out(path);
    EXPECT_LE(fs::path(out.temp_path()).filename().string().size(), 71u) << out.temp_path();
    EXPECT_TRUE(fs::exists(out.temp_path()));
    out.Write("whole", 5);
    out.Commit();
    EXPECT_EQ(FileText(path), "whole");
  }
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kNames), CaseName());

// While it is written, the temporary file is its owner's alone, whatever the umask and the mode
// it will have; it is given that mode (the existing file's permission bits, or 0666 less the
// umask) before it is renamed into place.
TEST_F(OutputFileTest, ModeIsGivenOnlyBeforeTheRename) {
  struct Case {
    int existing;  // the existing output's mode; -1: none
    mode_t mask;
    mode_t expected;
  };
  // Set-ID and sticky bits are never kept.
  const Case kCases[] = {{0600, 022, 0600}, {0444, 022, 0444}, {0640, 0, 0640}, {0755, 077, 0755},
                         {-1, 022, 0644},   {-1, 077, 0600},   {-1, 002, 0664}, {-1, 0, 0666},
                         {04755, 022, 0755}, {06775, 0, 0775}, {01777, 022, 0777}};
  const mode_t kept = umask(022);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.existing) + " umask " + std::to_string(c.mask));
    const std::string path = Path("out.json");
    fs::remove(path);
    if (c.existing >= 0) {
      std::ofstream(path) << "old";
      fs::permissions(path, fs::perms(c.existing));
    }
    umask(c.mask);
    qz::io::OutputFile out(path);
    struct stat temp {};
    ASSERT_EQ(stat(out.temp_path().c_str(), &temp), 0);
    EXPECT_EQ(temp.st_mode & 07777, 0600u);
    out.Write("new", 3);
    out.Commit();
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, c.expected);
    EXPECT_EQ(FileText(path), "new");
  }
  umask(kept);
}

// A sync that fails (the disk full or failing at the last moment) fails the write naming the
// output and the reason, and leaves the old file as it was and no temporary file, in every
// format and for files written as bytes.
TEST_F(OutputFileTest, FailedSyncFailsTheWriteAndKeepsTheOldFile) {
  const qz::io::Image source = Source();
  struct RestoreSync {
    qz::io::SyncCall replaced =
        qz::io::ReplaceSync([](int) { return errno = EIO, -1; });
    ~RestoreSync() { qz::io::ReplaceSync(replaced); }
  } failing;
  for (const char* name :
       {"out.png", "out.tif", "out.exr", "out.jpg", "out.webp", "out.pam", "out.tga", "part.json"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    std::ofstream(path) << "old";
    try {
      if (fs::path(path).extension() == ".json") {
        qz::io::OutputFile out(path);
        out.Write("new", 3);
        out.Commit();
      } else {
        Write(source, path);
      }
      ADD_FAILURE() << "written";
    } catch (const qz::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(path + ": cannot write: " + std::strerror(EIO)),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(FileText(path), "old");
    ExpectNoTemporaryFiles();
  }
}

// A file of another user's gives its mode to no output: one that replaces it gets the mode of a
// new file, here not the other's world-writable set-user-ID bits.
TEST_F(OutputFileTest, AnotherUsersFileGivesItsModeToNoOutput) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give a file to another user";
  const std::string path = Path("out.json");
  std::ofstream(path) << "old";
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 04777), 0);
  const mode_t kept = umask(022);
  qz::io::OutputFile out(path);
  out.Write("new", 3);
  out.Commit();
  umask(kept);
  struct stat written {};
  ASSERT_EQ(stat(path.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0644u);
  EXPECT_EQ(written.st_uid, 0u);
  EXPECT_EQ(FileText(path), "new");
}

// Temporary names have a random part, drawn again while a name is taken: files at the names a
// process id and a counter would give (what a killed run leaves, or another user plants) block
// nothing, and stay as they were; two outputs of one name at once get two temporary names.
TEST_F(OutputFileTest, TakenTemporaryNamesBlockNothing) {
  for (int n = 0; n <= 64; ++n) {
    const std::string planted = Path(".out.qz-" + std::to_string(getpid()) + "-" +
                                     std::to_string(n) + ".json");
    if (n % 2 == 0)
      std::ofstream(planted) << "stale";
    else
      fs::create_symlink(Path("elsewhere"), planted);
  }
  for (int run = 0; run < 3; ++run) {
    qz::io::OutputFile first(Path("out.json")), second(Path("out.json"));
    EXPECT_NE(first.temp_path(), second.temp_path());
    first.Write("first", 5);
    first.Commit();
    EXPECT_EQ(FileText(Path("out.json")), "first");
  }
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
  EXPECT_EQ(FileText(Path(".out.qz-" + std::to_string(getpid()) + "-0.json")), "stale");
}

struct CaseOfNames {
  const char* name;
  const char* lower;
  const char* upper;
};
constexpr CaseOfNames kCasesOfNames[] = {
    {"Png", "out.png", "OUT.PNG"},   {"Tif", "out.tif", "OUT.TIF"},
    {"Tiff", "out.tiff", "Out.TiFf"}, {"Exr", "out.exr", "OUT.EXR"},
    {"Jpg", "out.jpg", "OUT.JPG"},   {"Jpeg", "out.jpeg", "OUT.Jpeg"},
    {"Tga", "out.tga", "OUT.TGA"},   {"Bmp", "out.bmp", "OUT.BMP"},
    {"Webp", "out.webp", "OUT.WEBP"}, {"Pam", "out.pam", "OUT.PAM"},
};

class OutputCaseTest : public OutputFileTest, public ::testing::WithParamInterface<CaseOfNames> {};

// The codec is chosen by the extension whatever its case, and writes the same bytes.
TEST_P(OutputCaseTest, CapitalsGiveTheSameBytes) {
  const qz::io::Image source = Source();
  Write(source, Path(GetParam().lower));
  Write(source, Path(GetParam().upper));
  const std::string lower = FileText(Path(GetParam().lower));
  EXPECT_FALSE(lower.empty());
  EXPECT_EQ(FileText(Path(GetParam().upper)), lower);
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputCaseTest, ::testing::ValuesIn(kCasesOfNames), CaseName());

}  // namespace
