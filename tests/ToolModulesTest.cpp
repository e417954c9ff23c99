// SPDX-License-Identifier: GPL-2.0-or-later
// Where the tool finds its modules, through its process: beside itself (as in the build tree),
// then in the install's module folder below the prefix it is installed in, whatever the prefix;
// --plugin overrides; and a tool without its module says where it looked, in order, and how to
// name the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../image/OiioModule.h"
#include "../minihost/PiplResource.h"
#include "../support/DynamicLibrary.h"
#include "CliFixture.h"
#include "StoredImage.h"

namespace {

namespace fs = std::filesystem;

const std::string kModule = qz::minihost::ModuleFileName("QZThreshold");
const std::string kBuild = qz::support::ExecutableDirectory();

class ToolModulesTest : public CliTest {
 protected:
  // The install layout under the test's folder as the prefix: bin/ and the module folder, as
  // the build names them relative to the prefix.
  fs::path Bin() const { return dir_ / QZ_INSTALL_BINDIR; }
  fs::path ModuleFolder() const { return dir_ / QZ_INSTALL_MODULEDIR; }

  // Puts a copy of the build's `file` at `to` (a hard link where the file system allows).
  static void Place(const std::string& file, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code error;
    fs::create_hard_link(kBuild + file, to, error);
    if (error) fs::copy_file(kBuild + file, to);
  }
  // The effect module with its PiPL in `folder`, and the OpenImageIO module unless left out
  // (as its own package is when not installed).
  static void PlaceModules(const fs::path& folder, bool with_oiio = true) {
    Place(kModule, folder / kModule);
    Place("QZThreshold.pipl", folder / "QZThreshold.pipl");
    if (with_oiio) Place(qz::io::kOiioModuleFileName, folder / qz::io::kOiioModuleFileName);
  }
  std::string InstalledTool() const {
    Place("qz-threshold", Bin() / "qz-threshold");
    return (Bin() / "qz-threshold").string();
  }
};

// The commands that load the module refuse to run without one, naming both places in the order
// they were tried and --plugin; what needs no module still runs.
TEST_F(ToolModulesTest, WithoutItsModuleSaysWhereItLookedAndHowToNameOne) {
  const std::string tool = InstalledTool();
  const std::string expected = "qz-threshold: no effect module: looked for " +
                               (Bin() / kModule).string() + ", then " +
                               (ModuleFolder() / kModule).string() +
                               "; name the module to load with --plugin PATH\n";
  const std::string input = Path("in.png");
  WriteStored(input, 3, 2, 4, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(24, 1));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"info"}, {"validate"}, {"render", input, "-o", Path("out.png")},
        {"farm", "slurm", input, "-o", Path("out.####.png"), "--frames", "1-2", "--tasks", "2"}}) {
    SCOPED_TRACE(command.front());
    const ToolResult result = RunTool(tool, command);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(Path("out.png")));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"--version"}, {"validate", "--list"}, {"info", "--help"},
        {"info", "--plugin", kBuild + kModule}}) {
    const ToolResult result = RunTool(tool, command);
    EXPECT_EQ(result.status, 0) << command.front() << ": " << result.err;
  }
}

// Installed, the tool loads the modules of its own prefix, also when started through a link
// from elsewhere (as ~/.local/bin links often are); a file the built-in codecs do not write goes
// through the OpenImageIO module found there.
TEST_F(ToolModulesTest, InstalledFindsItsModulesInTheModuleFolder) {
  const std::string tool = InstalledTool();
  PlaceModules(ModuleFolder());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_symlink(tool, dir_ / "elsewhere/qz-threshold");
  for (const std::string& started : {tool, Path("elsewhere/qz-threshold")}) {
    SCOPED_TRACE(started);
    const ToolResult info = RunTool(started, {"info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\nModule " + (ModuleFolder() / kModule).string() + "\n"),
              std::string::npos)
        << info.out;
  }
  WriteStored(Path("in.png"), 3, 2, 4, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(24, 2));
  const ToolResult render = RunTool(tool, {"render", Path("in.png"), "-o", Path("out.tga")});
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(fs::is_regular_file(Path("out.tga")));
}

// Installed without the OpenImageIO module, the tool still renders what its own codecs read,
// and for a file only that module reads (a BMP) names the package that installs it.
TEST_F(ToolModulesTest, WithoutTheOiioModuleNamesItsPackage) {
  const std::string tool = InstalledTool();
  PlaceModules(ModuleFolder(), false);
  WriteStored(Path("in.png"), 3, 2, 4, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(24, 3));
  const ToolResult png = RunTool(tool, {"render", Path("in.png"), "-o", Path("out.png")});
  EXPECT_EQ(png.status, 0) << png.err;
  WriteStored(Path("in.bmp"), 3, 2, 3, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(18, 4));
  const ToolResult bmp = RunTool(tool, {"render", Path("in.bmp"), "-o", Path("out.tif")});
  EXPECT_EQ(bmp.status, 1);
  EXPECT_EQ(bmp.err.rfind("qz-threshold: " + Path("in.bmp") + ": ", 0), 0u) << bmp.err;
  EXPECT_NE(bmp.err.find(std::string("install the package ") + qz::io::kOiioPackageName),
            std::string::npos)
      << bmp.err;
  EXPECT_FALSE(fs::exists(Path("out.tif")));
}

// Without the OpenImageIO module, the built-in formats still render, and a file that needs the
// module is refused before any frame, naming it and both places it was looked for, in order.
TEST_F(ToolModulesTest, WithoutTheImageModuleSaysWhereItLookedWhenAFileNeedsIt) {
  const std::string tool = InstalledTool();
  Place(kModule, Bin() / kModule);
  Place("QZThreshold.pipl", Bin() / "QZThreshold.pipl");
  WriteStored(Path("in.png"), 3, 2, 4, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(24, 3));
  const ToolResult built_in = RunTool(tool, {"render", Path("in.png"), "-o", Path("out.png")});
  EXPECT_EQ(built_in.status, 0) << built_in.err;
  const std::string name = qz::io::kOiioModuleFileName;
  const ToolResult needs = RunTool(tool, {"render", Path("in.png"), "-o", Path("out.tga")});
  EXPECT_EQ(needs.status, 1);
  EXPECT_EQ(needs.err, "qz-threshold: " + Path("out.tga") +
                           ": this format needs the OpenImageIO module, which cannot be loaded: " +
                           name + " not found (install the package " + qz::io::kOiioPackageName +
                           " for it): looked for " + (Bin() / name).string() + ", then " +
                           (ModuleFolder() / name).string() + "\n");
  EXPECT_FALSE(fs::exists(Path("out.tga")));
}

// The module beside the tool comes before the install's, and --plugin before both.
TEST_F(ToolModulesTest, BesideItselfFirstThenTheModuleFolderAndPluginOverBoth) {
  const std::string tool = InstalledTool();
  PlaceModules(Bin());
  Place("NotAnEffect.so", ModuleFolder() / kModule);
  const ToolResult beside = RunTool(tool, {"info"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_NE(beside.out.find("\nModule " + (Bin() / kModule).string() + "\n"), std::string::npos)
      << beside.out;
  const ToolResult given =
      RunTool(tool, {"info", "--plugin", (ModuleFolder() / kModule).string()});
  EXPECT_EQ(given.status, 1);
  EXPECT_NE(given.err.find((ModuleFolder() / kModule).string() + ": not an effect plug-in"),
            std::string::npos)
      << given.err;
}

}  // namespace
