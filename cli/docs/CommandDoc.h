// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's commands as its documentation sees them: each command's words, what it does, its
// flags and positionals in their order of definition, and its own commands. The command line
// builds this from its own flag definitions, so the manual page and the shell completions,
// written from it, list exactly the flags that the parser takes.
#pragma once

#include <string>
#include <vector>

namespace qz::cli {

// What a flag's value is, for a completion to offer: nothing (a switch), one of fixed words, a
// file, a folder, or other text or a number (nothing to offer).
enum class ValueKind { kNone, kChoice, kFile, kFolder, kOther };

struct FlagDoc {
  std::vector<std::string> names;    // "-o", "--output"; a positional's one name, "IN"
  bool positional = false;
  bool required = false;
  bool repeats = false;              // takes several values
  ValueKind value = ValueKind::kNone;
  std::string value_name;            // what --help shows for the value: "FILE", "INT", ...
  std::vector<std::string> choices;  // the words of a kChoice value, in order
  std::string default_value;         // as --help shows it; "" for none
  std::string help;
};

struct CommandDoc {
  std::vector<std::string> words;  // {"qz-threshold", "farm", "slurm"}
  std::string help;
  std::vector<FlagDoc> flags;      // positionals and options, in their order of definition
  std::vector<CommandDoc> commands;

  // The words joined by `separator`: "qz-threshold farm slurm" by " ".
  std::string Name(const std::string& separator = " ") const;
};

}  // namespace qz::cli
