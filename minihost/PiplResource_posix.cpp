// SPDX-License-Identifier: GPL-2.0-or-later
// The PiPL on Linux, where modules carry no resources: the .pipl file beside the module.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Module.h"
#include "PiplResource.h"

namespace qz::minihost {

std::string PiplFileOf(const std::string& module_path) {
  const size_t dot = module_path.find_last_of('.');
  const size_t slash = module_path.find_last_of('/');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash)
          ? module_path.substr(0, dot)
          : module_path;
  return stem + ".pipl";
}

std::vector<uint8_t> ReadPiplResource(void*, const std::string& module_path) {
  const std::string path = PiplFileOf(module_path);
  // Only a regular file, as for the module itself: a FIFO would block the read.
  std::error_code error;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
  if (!file.is_open()) throw ModuleError(path + ": cannot read the module's PiPL");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ModuleFileName(const std::string& stem) { return stem + ".so"; }

}  // namespace qz::minihost
