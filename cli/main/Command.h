// One command of qz-threshold's command line: the subcommand its flags are registered on, and
// what runs it once they are parsed. Each command's file (RenderFlags.cpp, InfoFlags.cpp, ...)
// registers its flags with one function and converts them to the command's request with one
// other, which holds every rule between them.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace qz::cli {

struct Command {
  CLI::App* app;             // the subcommand, owned by the tool's CLI::App
  std::function<int()> run;  // converts the parsed flags, runs the command, returns its status
};

// The commands, each added as a subcommand of `tool`; `plugin` is the default --plugin.
Command AddInfoCommand(CLI::App& tool, const std::string& plugin);
Command AddValidateCommand(CLI::App& tool, const std::string& plugin);
// Over image files; Linux only.
Command AddRenderCommand(CLI::App& tool, const std::string& plugin);
Command AddHistogramCommand(CLI::App& tool);
// `histogram` says which of render's flags the farm's histogram tasks take.
Command AddFarmCommand(CLI::App& tool, const std::string& plugin, const CLI::App& histogram);
Command AddPreviewCommand(CLI::App& tool, const std::string& plugin);

// --plugin, which every command takes.
void AddPluginFlag(CLI::App& command, std::string& plugin);

}  // namespace qz::cli
