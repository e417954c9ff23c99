// SPDX-License-Identifier: GPL-2.0-or-later
// Where qz-threshold finds the modules it loads (the effect module, the OpenImageIO module):
// beside itself, as in a build tree, then in the module folder of the install it belongs to.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qz::cli {

// The install's module folder relative to the tool's folder, as the build configured it
// ("../lib/x86_64-linux-gnu/qz-threshold" for bin/ and lib/x86_64-linux-gnu/qz-threshold/).
extern const char kModuleFolderFromTool[];

// The paths where the module file `name` is looked for, in order: beside the running tool, then
// in the install's module folder. Absolute, and without "." or "..".
std::vector<std::string> ModuleCandidates(const std::string& name);

// The first of ModuleCandidates(name) that is a file, or none.
std::optional<std::string> FindModule(const std::string& name);

// "looked for A, then B": the candidates, for a message that says where a module was missing.
std::string LookedFor(const std::string& name);

// The effect module that a command loads when --plugin is not given. Throws ToolError saying
// where it looked, in order, and that --plugin names another, when none of those is a file.
std::string EffectModulePath();

}  // namespace qz::cli
