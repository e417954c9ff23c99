// SPDX-License-Identifier: GPL-2.0-or-later
// Where the tool finds its modules, from its own folder and the install's layout.
#include "ToolModules.h"

#include <filesystem>

#include "../../minihost/PiplResource.h"
#include "../../support/DynamicLibrary.h"
#include "../../support/ToolError.h"

namespace qz::cli {

const char kModuleFolderFromTool[] = QZ_MODULE_FOLDER_FROM_TOOL;

std::vector<std::string> ModuleCandidates(const std::string& name) {
  const std::filesystem::path tool_folder = qz::support::ExecutableDirectory();
  std::vector<std::string> candidates;
  for (const std::filesystem::path& folder : {tool_folder, tool_folder / kModuleFolderFromTool}) {
    const std::string path = (folder / name).lexically_normal().string();
    // An install whose module folder is its bin folder looks in one place.
    if (candidates.empty() || candidates.front() != path) candidates.push_back(path);
  }
  return candidates;
}

std::optional<std::string> FindModule(const std::string& name) {
  for (const std::string& path : ModuleCandidates(name)) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

std::string LookedFor(const std::string& name) {
  std::string text;
  for (const std::string& path : ModuleCandidates(name))
    text += (text.empty() ? "looked for " : ", then ") + path;
  return text;
}

std::string EffectModulePath() {
  const std::string name = qz::minihost::ModuleFileName("QZThreshold");
  if (std::optional<std::string> path = FindModule(name)) return *path;
  throw ToolError("no effect module: " + LookedFor(name) +
                  "; name the module to load with --plugin PATH");
}

}  // namespace qz::cli
