// SPDX-License-Identifier: GPL-2.0-or-later
// A hostile second user on the same machine, both users played with setpriv (as root, which CI
// runs as): links planted at output names in a shared sticky folder, and farm work folders that
// are not the victim's alone. Every refusal names the path, exits non-zero and leaves every file
// as it was; the victim's own link is still written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CliFixture.h"
#include "StoredImage.h"

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

constexpr int kVictim = 65533, kNeighbour = 65534;  // the second, a uid with no account

class HostileNeighbourTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "not root: cannot play two users with setpriv";
    fs::permissions(dir_, fs::perms(0755));
    if (As(kVictim, {Tool(), "--version"}).status != 0)
      GTEST_SKIP() << "uid " << kVictim << " cannot run " << Tool()
                   << ": a folder above it is closed to others";
    WriteStored(Path("in.png"), 4, 3, 4, TypeDesc::UINT8, RandomValues<uint8_t>(48, 3));
    fs::permissions(Path("in.png"), fs::perms(0644));
    // The victim's private folder, with a file the neighbour would like to destroy.
    MakeFolder("private", kVictim, 0700);
    std::ofstream(Path("private/settings.json")) << "secret";
    ASSERT_EQ(chown(Path("private/settings.json").c_str(), kVictim, kVictim), 0);
    MakeFolder("shared", 0, 01777);
  }

  void MakeFolder(const std::string& name, uid_t owner, mode_t mode) {
    fs::create_directory(Path(name));
    ASSERT_EQ(chown(Path(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0);
  }

  static ToolResult As(int uid, std::vector<std::string> command) {
    const std::string id = std::to_string(uid);
    command.insert(command.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return RunTool("/usr/bin/setpriv", command);
  }

  std::string Secret() const {
    const std::vector<uint8_t> bytes = FileBytes(Path("private/settings.json"));
    return {bytes.begin(), bytes.end()};
  }
};

struct SharedOutput {
  const char* name;
  int link_owner;                 // who plants the link at `linked` in shared/
  const char* linked;             // the output name the link is planted at
  std::vector<std::string> args;  // the victim's command; @NAME is the test's file NAME
};

const SharedOutput kSharedOutputs[] = {
    {"NeighboursLinkAtOutput", kNeighbour, "out.png", {"render", "@in.png", "-o", "@shared/out.png"}},
    {"NeighboursLinkAtReport", kNeighbour, "report.json",
     {"render", "@in.png", "-o", "@shared/mine.png", "--threshold", "auto", "--report",
      "@shared/report.json"}},
    {"NeighboursLinkAtHistogramPart", kNeighbour, "part.json",
     {"histogram", "@in.png", "-o", "@shared/part.json"}},
    {"VictimsOwnLink", kVictim, "out.png", {"render", "@in.png", "-o", "@shared/out.png"}},
};

class SharedOutputTest : public HostileNeighbourTest,
                         public ::testing::WithParamInterface<SharedOutput> {};

// In a world-writable sticky folder, a link at an output name is followed only when it is the
// user's (or the folder owner's): the neighbour's is refused before anything is written.
TEST_P(SharedOutputTest, OnlyTheUsersOwnLinkIsFollowed) {
  const SharedOutput& c = GetParam();
  const std::string link = Path("shared/") + c.linked;
  ASSERT_EQ(As(c.link_owner, {"ln", "-s", "../private/settings.json", link}).status, 0);
  std::vector<std::string> command = {Tool()};
  for (const std::string& arg : c.args) command.push_back(arg[0] == '@' ? Path(arg.substr(1)) : arg);
  const ToolResult result = As(kVictim, command);
  if (c.link_owner == kVictim) {
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(Secret(), "secret");
    EXPECT_TRUE(fs::is_symlink(link));
    return;
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(link + ": cannot write: the symbolic link"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("is not followed"), std::string::npos) << result.err;
  EXPECT_EQ(Secret(), "secret");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Path("shared")))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>({c.linked})) << "written beside the link";
}

INSTANTIATE_TEST_SUITE_P(Neighbours, SharedOutputTest, ::testing::ValuesIn(kSharedOutputs),
                         CaseName());

// A folder made for a case: by `owner` with `mode`, or a link to `link_to` when it is given.
struct Made {
  const char* path;
  int owner;
  mode_t mode;
  const char* link_to;
};

struct WorkFolderCase {
  const char* name;
  std::vector<Made> made;  // shared/work and what is in it
  const char* fault;       // the folder named, within the test's folder
  const char* message;
};

const WorkFolderCase kWorkFolders[] = {
    {"NeighboursFolder", {{"shared/work", kNeighbour, 0777, nullptr}}, "shared/work",
     "is owned by uid 65534"},
    {"WritableByOthers", {{"shared/work", kVictim, 0777, nullptr}}, "shared/work",
     "can be written by others (mode 0777"},
    {"WritableByItsGroup", {{"shared/work", kVictim, 0770, nullptr}}, "shared/work",
     "can be written by its group"},
    {"HistogramsLinkedAway",
     {{"shared/work", kVictim, 0700, nullptr}, {"shared/work/histograms", kVictim, 0, "private"}},
     "shared/work/histograms", "is a symbolic link"},
    {"NeighboursStatusFolder",
     {{"shared/work", kVictim, 0700, nullptr}, {"shared/work/status", kNeighbour, 0755, nullptr}},
     "shared/work/status", "is owned by uid 65534"},
};

class WorkFolderTest : public HostileNeighbourTest,
                       public ::testing::WithParamInterface<WorkFolderCase> {};

// A farm submitted with a work folder that is not the victim's alone stops before anything is
// written in it or submitted, naming the folder and what is wrong with it.
TEST_P(WorkFolderTest, IsRefusedBeforeAnythingIsWritten) {
  const WorkFolderCase& c = GetParam();
  for (const char* frame : {"in.0001.png", "in.0002.png"}) fs::copy_file(Path("in.png"), Path(frame));
  MakeFolder("bin", 0, 0755);
  std::ofstream(Path("bin/sbatch")) << "#!/bin/sh\ntouch " << Path("shared/submitted") << "\necho 1\n";
  std::ofstream(Path("bin/squeue")) << "#!/bin/sh\n";
  for (const char* program : {"bin/sbatch", "bin/squeue"})
    fs::permissions(Path(program), fs::perms(0755));
  MakeFolder("out", kVictim, 0700);
  for (const Made& made : c.made) {
    if (made.link_to)
      fs::create_directory_symlink(Path(made.link_to), Path(made.path));
    else
      MakeFolder(made.path, made.owner, made.mode);
  }
  std::set<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(Path("shared")))
    before.insert(entry.path().string());

  const ToolResult result =
      As(kVictim, {"/usr/bin/env", "PATH=" + Path("bin") + ":/usr/bin:/bin", Tool(), "farm",
                   "slurm", Path("in.####.png"), "-o", Path("out/out.####.png"), "--frames",
                   "1-2", "--tasks", "2", "--work", Path("shared/work"), "--submit"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(Path(c.fault) + ": " + c.message), std::string::npos) << result.err;
  std::set<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(Path("shared")))
    after.insert(entry.path().string());
  EXPECT_EQ(after, before);
  EXPECT_EQ(Secret(), "secret");
}

INSTANTIATE_TEST_SUITE_P(Neighbours, WorkFolderTest, ::testing::ValuesIn(kWorkFolders),
                         CaseName());

}  // namespace
