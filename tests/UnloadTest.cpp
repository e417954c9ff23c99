// SPDX-License-Identifier: GPL-2.0-or-later
// Each Linux binary unloads: loaded with dlopen, then closed with dlclose, none of its mappings
// stays in the process. A binary that exports a unique symbol (STB_GNU_UNIQUE) stays mapped for
// the process's life, which a host that rescans its plug-ins, or unloads one to replace it, sees
// as a leak of the whole binary.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CaseName.h"

namespace {

struct Binary {
  const char* name;
  const char* path;
};

constexpr Binary kBinaries[] = {
    {"EffectModule", QZ_EFFECT_MODULE},
    {"OpenFxBinary", QZ_OFX_BINARY},
    {"Frei0rFilter", QZ_FREI0R_FILTER},
};

// Whether any line of /proc/self/maps maps the file at `path` (an absolute, resolved path).
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  return false;
}

class UnloadTest : public ::testing::TestWithParam<Binary> {};

TEST_P(UnloadTest, LeavesNoMappingAfterDlclose) {
  const std::string path = std::filesystem::canonical(GetParam().path).string();
  ASSERT_FALSE(Mapped(path)) << path << " is mapped before it is loaded";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_TRUE(Mapped(path)) << path << " is not in /proc/self/maps once loaded";
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
  EXPECT_FALSE(Mapped(path)) << path << " stays mapped after dlclose";
}

INSTANTIATE_TEST_SUITE_P(Binaries, UnloadTest, ::testing::ValuesIn(kBinaries), CaseName{});

}  // namespace
