// qz-threshold's command line: the commands registered (each in its own file, see Command.h),
// the one parsed run, and the exit status of each error.
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <vector>

#include "../../minihost/Module.h"
#include "../../support/ToolError.h"
#include "../run/ExitCode.h"
#include "Command.h"

namespace qz::cli {

int RunCommandLine(const std::vector<std::string>& args, std::ostream& err) {
  CLI::App app("QZ Threshold outside the host: renders images and sequences through the effect",
               "qz-threshold");
  app.require_subcommand(1);
  const std::string plugin = qz::minihost::Module::DefaultPath();
  std::vector<Command> commands;
#ifdef QZ_IMAGE_COMMANDS
  commands.push_back(AddRenderCommand(app, plugin));
  commands.push_back(AddHistogramCommand(app));
  commands.push_back(AddFarmCommand(app, plugin, *commands.back().app));
  commands.push_back(AddPreviewCommand(app, plugin));
#endif
  commands.push_back(AddInfoCommand(app, plugin));
  commands.push_back(AddValidateCommand(app, plugin));

  try {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    // The tool requires one command, and CLI11 has parsed it.
    return std::find_if(commands.begin(), commands.end(),
                        [](const Command& command) { return command.app->parsed(); })
        ->run();
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, std::cout, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, std::cout, err);
  } catch (const CLI::ParseError& e) {
    err << "qz-threshold: " << e.what() << "\nRun 'qz-threshold --help' for the options.\n";
    return Status(ExitCode::kUsage);
  } catch (const UsageError& e) {
    err << "qz-threshold: " << e.what() << "\n";
    return Status(ExitCode::kUsage);
  } catch (const std::bad_alloc&) {
    err << "qz-threshold: out of memory\n";
    return Status(ExitCode::kFailure);
  } catch (const std::exception& e) {
    err << "qz-threshold: " << e.what() << "\n";
    return Status(ExitCode::kFailure);
  }
}

}  // namespace qz::cli
