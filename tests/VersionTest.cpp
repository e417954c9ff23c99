// SPDX-License-Identifier: GPL-2.0-or-later
// One version everywhere: the build's project version, and what each product shows of it, read
// as a host or a user reads it: the module's PiPL and global setup version word, the OpenFX
// plug-in as a host loads it, the frei0r filter's f0r_get_plugin_info (Linux), and the tool's
// --version, -V and info.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/main/CommandLine.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"
#include "../minihost/Pipl.h"
#include "../support/DynamicLibrary.h"
#include "CaseName.h"
#include "ProductVersion.h"
#include "../ofxhost/OfxTestHost.h"
#ifdef QZ_FREI0R_FILTER
#include <frei0r.h>
#endif

namespace {

const std::string kMajorMinor =
    std::to_string(qz::version::kMajor) + "." + std::to_string(qz::version::kMinor);
const std::string kFull = kMajorMinor + "." + std::to_string(qz::version::kPatch);

// "1.8.0" from a PF_VERSION word: major from bit 19, minor from bit 15, bug-fix from bit 11.
std::string OfWord(uint32_t word) {
  return std::to_string(word >> 19 & 0x1FFF) + "." + std::to_string(word >> 15 & 0xF) + "." +
         std::to_string(word >> 11 & 0xF);
}

struct Shown {
  std::string out;
  int status;
};

// The tool's command line in process, its standard output kept.
Shown RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  const int status = qz::cli::RunCommandLine(args, err);
  std::cout.rdbuf(saved);
  return {out.str() + err.str(), status};
}

// The value of the first field named `field` in the tool's info ("version", of global setup).
std::string InfoField(const std::string& info, const std::string& field) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  " + field + " ", 0) == 0)
      return line.substr(line.find_first_not_of(' ', 2 + field.size()));
  return "";
}

struct VersionSource {
  const char* name;
  std::string expected;                // kFull or, where only two numbers are shown, kMajorMinor
  std::function<std::string()> shown;  // what the product shows
};

const VersionSource kSources[] = {
    {"PiplVersionWord", kFull,
     [] {
       const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
       return OfWord(qz::minihost::Pipl::Parse(module.PiplBytes()).Get("eVER").U32());
     }},
    {"GlobalSetupVersionWord", kFull,
     [] {
       const qz::minihost::Module module(qz::minihost::Module::DefaultPath());
       qz::minihost::Host host(module.main_entry());
       EXPECT_EQ(host.Setup(), 0);
       return OfWord(host.global_setup_out().my_version);
     }},
    {"OfxPluginStruct", kMajorMinor,
     [] {
       qz::ofxhost::OfxTestHost host;
       EXPECT_EQ(host.Open(qz::ofxhost::OfxTestHost::DefaultBundleBinary()), "");
       return std::to_string(host.plugin()->pluginVersionMajor) + "." +
              std::to_string(host.plugin()->pluginVersionMinor);
     }},
    {"OfxDescriptorVersion", kMajorMinor,
     [] {
       qz::ofxhost::OfxTestHost host;
       EXPECT_EQ(host.Open(qz::ofxhost::OfxTestHost::DefaultBundleBinary()), "");
       EXPECT_EQ(host.Start(), kOfxStatOK);
       std::string text;
       for (const auto& number : host.descriptor().properties.All(kOfxPropVersion))
         text += (text.empty() ? "" : ".") + std::to_string(std::get<int>(number));
       return text;
     }},
    {"OfxDescriptorVersionLabel", kFull,
     [] {
       qz::ofxhost::OfxTestHost host;
       EXPECT_EQ(host.Open(qz::ofxhost::OfxTestHost::DefaultBundleBinary()), "");
       EXPECT_EQ(host.Start(), kOfxStatOK);
       return std::get<std::string>(host.descriptor().properties.All(kOfxPropVersionLabel).at(0));
     }},
#ifdef QZ_FREI0R_FILTER
    {"Frei0rPluginInfo", kMajorMinor,
     [] {
       void* filter =
           qz::support::OpenLibrary(qz::support::ExecutableDirectory() + "frei0r/qz_threshold.so");
       EXPECT_NE(filter, nullptr) << qz::support::LastLoadError();
       if (filter == nullptr) return std::string();
       const auto info_of = reinterpret_cast<void (*)(f0r_plugin_info_t*)>(
           qz::support::FindSymbol(filter, "f0r_get_plugin_info"));
       f0r_plugin_info_t info{};
       info_of(&info);
       qz::support::CloseLibrary(filter);
       return std::to_string(info.major_version) + "." + std::to_string(info.minor_version);
     }},
#endif
    {"ToolVersionFlag", "qz-threshold " + kFull + "\n",
     [] {
       const Shown shown = RunTool({"qz-threshold", "--version"});
       EXPECT_EQ(shown.status, 0);
       return shown.out;
     }},
    {"ToolShortVersionFlag", "qz-threshold " + kFull + "\n",
     [] {
       const Shown shown = RunTool({"qz-threshold", "-V"});
       EXPECT_EQ(shown.status, 0);
       return shown.out;
     }},
    {"ToolInfoFirstLine", "qz-threshold " + kFull,
     [] {
       const Shown shown = RunTool({"qz-threshold", "info"});
       EXPECT_EQ(shown.status, 0) << shown.out;
       return shown.out.substr(0, shown.out.find('\n'));
     }},
    {"ToolInfoModuleVersion", kFull,
     [] {
       const Shown shown = RunTool({"qz-threshold", "info"});
       const std::string field = InfoField(shown.out, "version");  // "0x000C0600 (1.8.0)"
       return field.substr(field.find('(') + 1, field.find(')') - field.find('(') - 1);
     }},
};

class VersionTest : public ::testing::TestWithParam<VersionSource> {};

TEST_P(VersionTest, IsTheProjectVersion) { EXPECT_EQ(GetParam().shown(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Everywhere, VersionTest, ::testing::ValuesIn(kSources), CaseName());

// info names the module it loaded by its absolute path, so that two installs side by side are
// told apart.
TEST(VersionInfo, NamesTheModuleLoadedByItsPath) {
  const Shown shown = RunTool({"qz-threshold", "info"});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("\nModule " + qz::minihost::Module::DefaultPath() + "\n"),
            std::string::npos)
      << shown.out;
}

}  // namespace
