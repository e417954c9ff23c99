// qz-threshold info's flags: the module alone.
#include "Command.h"

#include <iostream>
#include <memory>

#include "../commands/InfoCommand.h"
#include "../run/ExitCode.h"

namespace qz::cli {

// The default string is only text for the help. The path used without the flag is whatever the
// caller has already put in plugin.
void AddPluginFlag(CLI::App& command, std::string& plugin) {
  command.add_option("--plugin", plugin, "the effect module to load")
      ->default_str("the module beside this program");
}

Command AddInfoCommand(CLI::App& tool, const std::string& plugin) {
  CLI::App* info = tool.add_subcommand("info", "show what the module tells its host");
  // Starts as the default path and is shared with the action, so it survives until the command
  // runs.
  auto module = std::make_shared<std::string>(plugin);
  AddPluginFlag(*info, *module);
  return {info, [module] {
            PrintInfo(*module, std::cout);
            return Status(ExitCode::kSuccess);
          }};
}

}  // namespace qz::cli
