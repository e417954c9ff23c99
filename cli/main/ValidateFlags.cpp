// qz-threshold validate's flags: the module, which checks, and how the results are printed.
#include "Command.h"

#include <iostream>
#include <memory>

#include "../commands/ValidateCommand.h"

namespace qz::cli {
namespace {

struct ValidateArguments {
  qz::validator::Options options;
  bool json = false;
  bool list = false;
};

void AddValidateFlags(CLI::App& validate, ValidateArguments& args) {
  AddPluginFlag(validate, args.options.plugin);
  // Shows the seed's initial value in the help text, read from args when the flag is added.
  validate.add_option("--seed", args.options.seed, "makes the random checks replayable")
      ->capture_default_str();
  validate.add_option("--only", args.options.only, "run the checks whose names match this regex");
  validate.add_flag("--json", args.json, "print the results as one JSON document");
  validate.add_flag("--list", args.list, "list the checks and what each does, running none");
}

}  // namespace

Command AddValidateCommand(CLI::App& tool, const std::string& plugin) {
  CLI::App* validate = tool.add_subcommand("validate", "check the module as a host would");
  // The flags are bound to fields of this object and written when the command line is parsed,
  // after this function has returned. The copy of the pointer held by the lambda below keeps them
  // alive until the command has run.
  auto args = std::make_shared<ValidateArguments>();
  args->options.plugin = plugin;
  AddValidateFlags(*validate, *args);
  // --list wins over the other flags: given with --json or --only, it still just lists.
  return {validate, [args] {
            return args->list ? ListChecks(std::cout)
                              : RunValidate(args->options, args->json, std::cout);
          }};
}

}  // namespace qz::cli
