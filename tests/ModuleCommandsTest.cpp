// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold info and validate end to end, the commands on the module itself: --plugin is a path
// to a regular file for both, and info shows what the module tells its host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

class ModuleCommandsTest : public CliTest {};

// --plugin is always a path, for every command: a bare name is the file of that name in the
// current folder, and what is not a regular file is refused at once, naming it.
TEST_F(ModuleCommandsTest, PluginIsAlwaysAPathToARegularFile) {
  const std::string module = qz::minihost::ModuleFileName("QZThreshold");
  for (const char* file : {"QZThreshold.pipl", module.c_str()})
    fs::copy_file(qz::support::ExecutableDirectory() + file, Path(file));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // Runs the tool in the test's folder.
  const auto RunHere = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir_.string(), Tool()});
    return RunTool("/usr/bin/env", args);
  };
  const std::pair<std::string, const char*> kRefused[] = {
      {"libz.so.1", "libz.so.1: no such file"},
      {Path("fifo"), "fifo: is a FIFO, not a module file"},
      {dir_.string(), ": is a folder, not a module file"},
      {"/dev/zero", "/dev/zero: is a device, not a module file"}};
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"info"}, {"validate", "--only", "registration"}}) {
    SCOPED_TRACE(command.front());
    const auto With = [&](const std::string& plugin) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--plugin", plugin});
      return args;
    };
    const ToolResult loaded = RunHere(With(module));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    for (const auto& [plugin, message] : kRefused) {
      const ToolResult refused = RunHere(With(plugin));
      EXPECT_EQ(refused.status, 1) << plugin;
      EXPECT_NE((refused.err + refused.out).find(message), std::string::npos)
          << refused.err << refused.out;
    }
  }
}

TEST_F(ModuleCommandsTest, InfoShowsWhatTheModuleTellsTheHost) {
  const ToolResult result = RunCli({"info"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* expected :
       {"name          \"QZ Threshold\"", "PiPL (13 properties)", "8664          \"MainEntry\"",
        "1. \"Threshold\" (id 1): slider, default 0.5", "checkbox \"Invert\"",
        "\"Luminance|RGB|Saturation|Alpha\"", "All rights reserved.\n\nThreshold color values"})
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

}  // namespace
