// SPDX-License-Identifier: GPL-2.0-or-later
// The fish completion: a function that finds the command on the line (skipping flags' values)
// from lists of the commands and of the flags taking a value, then one `complete` line per
// command name, flag and positional, each for the command it belongs to.
#include <string>

#include "ShellCompletions.h"

namespace qz::cli {

namespace {

// `text` in single quotes, as fish reads it back.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

struct Lines {
  std::string commands, valued, completions;
};

// The start of a `complete` line that applies while `command` is the one being completed.
std::string CompleteFor(const CommandDoc& command) {
  return "complete -c " + command.words.front() + " -n " +
         Quoted("__qz_threshold_is " + command.Name("/"));
}

std::string FlagCompletion(const FlagDoc& flag) {
  std::string line;
  for (const std::string& name : flag.names)
    line += (name.size() == 2 ? " -s " + name.substr(1) : " -l " + name.substr(2));
  switch (flag.value) {
    case ValueKind::kNone: break;
    case ValueKind::kChoice: {
      std::string words;
      for (const std::string& choice : flag.choices) words += (words.empty() ? "" : " ") + choice;
      line += " -x -a " + Quoted(words);
      break;
    }
    case ValueKind::kFile: line += " -r -F"; break;
    case ValueKind::kFolder: line += " -x -a '(__fish_complete_directories)'"; break;
    case ValueKind::kOther: line += " -x"; break;
  }
  return line + " -d " + Quoted(flag.help);
}

void AddCommand(const CommandDoc& command, Lines& lines) {
  const std::string key = command.Name("/");
  for (const CommandDoc& sub : command.commands) {
    lines.commands += " " + Quoted(sub.Name("/"));
    lines.completions += CompleteFor(command) + " -a " + Quoted(sub.words.back()) + " -d " +
                         Quoted(sub.help) + "\n";
  }
  for (const FlagDoc& flag : command.flags) {
    if (flag.positional) {
      if (flag.value == ValueKind::kFile) lines.completions += CompleteFor(command) + " -F\n";
      continue;
    }
    if (flag.value != ValueKind::kNone)
      for (const std::string& name : flag.names) lines.valued += " " + Quoted(key + " " + name);
    lines.completions += CompleteFor(command) + FlagCompletion(flag) + "\n";
  }
  for (const CommandDoc& sub : command.commands) AddCommand(sub, lines);
}

}  // namespace

std::string FishCompletion(const CommandDoc& tool) {
  Lines lines;
  AddCommand(tool, lines);
  const std::string name = tool.words.front();
  return "# fish completion for " + name + ", written by \"" + name +
         " generate complete-fish\" from its flag definitions.\n\n"
         "# Each command's words joined by \"/\", and each flag that takes a value after its "
         "command's.\n"
         "set -g __qz_threshold_commands" + lines.commands + "\n"
         "set -g __qz_threshold_valued" + lines.valued + "\n\n"
         "# The command being completed: each word on the line that names a command of the one\n"
         "# before, past the values of flags.\n"
         "function __qz_threshold_command\n"
         "    set -l command " + name + "\n"
         "    set -l skip 0\n"
         "    for word in (commandline -opc)[2..-1]\n"
         "        if test $skip = 1\n"
         "            set skip 0\n"
         "        else if string match -q -- '-*' $word\n"
         "            contains -- \"$command $word\" $__qz_threshold_valued; and set skip 1\n"
         "        else if contains -- \"$command/$word\" $__qz_threshold_commands\n"
         "            set command $command/$word\n"
         "        end\n"
         "    end\n"
         "    echo $command\n"
         "end\n\n"
         "function __qz_threshold_is\n"
         "    test (__qz_threshold_command) = $argv[1]\n"
         "end\n\n"
         "complete -c " + name + " -f\n" + lines.completions;
}

}  // namespace qz::cli
