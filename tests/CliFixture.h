// SPDX-License-Identifier: GPL-2.0-or-later
// The fixture of the tests that run qz-threshold or its units on files: a folder of the test's own,
// the tool's process, and random values (StoredImage.h writes and reads files through OpenImageIO).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/DynamicLibrary.h"
#include "TestFolder.h"
#include "ToolProcess.h"

inline const std::string& Tool() {
  static const std::string path = qz::support::ExecutableDirectory() + "qz-threshold";
  return path;
}

inline ToolResult RunCli(const std::vector<std::string>& args) { return RunTool(Tool(), args); }

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Frames 1 to `frames` (fewer than 10) of two renders, PREFIX000F.png, are byte for byte the same.
inline void ExpectSameFrames(const std::string& prefix, const std::string& other_prefix,
                             int frames) {
  for (int f = 1; f <= frames; ++f) {
    const std::string number = "000" + std::to_string(f);
    EXPECT_EQ(FileBytes(prefix + number + ".png"), FileBytes(other_prefix + number + ".png")) << f;
  }
}

// Random values over a type's whole range, with its edges and, for float, its specials.
template <typename T>
std::vector<T> RandomValues(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> values(count);
  for (T& v : values) {
    if constexpr (std::is_floating_point_v<T>) {
      static const float kSpecials[] = {0.0f, -0.0f, 1.0f, 0.5f, 4.0f, -0.5f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::denorm_min()};
      v = rng() % 4 == 0 ? kSpecials[rng() % std::size(kSpecials)]
                         : std::uniform_real_distribution<float>(-0.25f, 1.5f)(rng);
    } else {
      v = static_cast<T>(rng() % 3 == 0 ? (rng() % 2) * std::numeric_limits<T>::max() : rng());
    }
  }
  return values;
}

class CliTest : public TestFolder {
 protected:
  // Whether a temporary file is in the test's folder.
  bool HasTemporaryFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string()[0] == '.') return true;
    return false;
  }
  // No temporary file was left behind in the test's folder.
  void ExpectNoTemporaryFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
};
