// SPDX-License-Identifier: GPL-2.0-or-later
// The tool under injected faults on its write path (a preloaded library fails the Nth call of a
// kind with a given error): a failed sync of the output's folder, or no descriptor for it, fails
// the run naming the folder; a signal interrupting any call is retried; a temporary name that is
// taken is drawn again; and a failure before the rename keeps the old output byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CliFixture.h"
#include "StoredImage.h"

namespace {

using OIIO::TypeDesc;

struct Fault {
  const char* name;
  const char* command;  // "render" or "histogram"
  const char* call;     // the kind of call that fails, as the preloaded library names them
  int nth;              // which call of that kind fails, from 1
  int error;
  int status;             // the tool's exit status
  bool folder_named;      // the message names the output's folder, and the file is in place
  const char* message;    // in the message, after the path: the reason
};

// One output per run, so the file's sync is fsync 1 and the folder's fsync 2; the temporary file
// is the first openat, the output's folder the first folder opened.
constexpr Fault kFaults[] = {
    {"FolderSyncEio", "render", "fsync", 2, EIO, 1, true, "cannot be synced"},
    {"FolderSyncEnospc", "render", "fsync", 2, ENOSPC, 1, true, "cannot be synced"},
    {"FolderSyncEdquot", "render", "fsync", 2, EDQUOT, 1, true, "cannot be synced"},
    {"HistogramFolderSyncEio", "histogram", "fsync", 2, EIO, 1, true, "cannot be synced"},
    {"FolderCannotSync", "render", "fsync", 2, EINVAL, 0, false, ""},
    {"FileSyncEio", "render", "fsync", 1, EIO, 1, false, "cannot write"},
    {"FolderDescriptorEmfile", "render", "open-folder", 1, EMFILE, 1, true, "cannot write in"},
    {"TemporaryNameTaken", "render", "openat", 1, EEXIST, 0, false, ""},
    {"InterruptedFileSync", "render", "fsync", 1, EINTR, 0, false, ""},
    {"InterruptedFolderSync", "render", "fsync", 2, EINTR, 0, false, ""},
    {"InterruptedHistogramFolderSync", "histogram", "fsync", 2, EINTR, 0, false, ""},
    {"InterruptedMode", "render", "fchmod", 1, EINTR, 0, false, ""},
    {"InterruptedRename", "render", "renameat", 1, EINTR, 0, false, ""},
    {"InterruptedWrite", "render", "pwrite", 1, EINTR, 0, false, ""},
    {"InterruptedCreate", "render", "openat", 1, EINTR, 0, false, ""},
};

class WriteFaultTest : public CliTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(WriteFaultTest, EveryFaultIsReportedOrRetried) {
  const Fault& fault = GetParam();
  const bool render = std::string(fault.command) == "render";
  WriteStored(Path("in.png"), 4, 3, 4, TypeDesc::UINT8, RandomValues<uint8_t>(48, 7));
  const std::string output = Path(render ? "out.png" : "part.json");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  std::ofstream(output) << "old";
  const ToolResult result =
      RunTool("/usr/bin/env", {"LD_PRELOAD=" QZ_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                               "QZ_FAULT_CALL=" + std::string(fault.call),
                               "QZ_FAULT_NTH=" + std::to_string(fault.nth),
                               "QZ_FAULT_ERRNO=" + std::to_string(fault.error), Tool(),
                               fault.command, Path("in.png"), "-o", output});
  ASSERT_EQ(result.status, fault.status) << result.err;
  if (fault.status != 0) {
    const std::string named = fault.folder_named ? dir_.string() : output;
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(fault.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::strerror(fault.error)), std::string::npos) << result.err;
  }
  // Renamed into place before its folder's sync failed, or kept as it was.
  const bool written = fault.status == 0 || (fault.folder_named && fault.error != EMFILE);
  if (!written) {
    EXPECT_EQ(FileBytes(output), old);
  } else if (render) {
    EXPECT_EQ(RunCli({"render", output, "-o", Path("again.png")}).status, 0);
  } else {
    EXPECT_NE(FileBytes(output), old);
  }
  ExpectNoTemporaryFiles();
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest, ::testing::ValuesIn(kFaults), CaseName());

}  // namespace
