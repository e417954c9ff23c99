// SPDX-License-Identifier: GPL-2.0-or-later
// The zsh completion: a function per command, each an _arguments call with the command's flags
// and positionals; a command with commands completes their names, then hands the rest of the
// line to the one named.
#include <string>
#include <string_view>

#include "ShellCompletions.h"

namespace qz::cli {

namespace {

// `text` for a single-quoted word, with each of `special` escaped by a backslash for
// _arguments: "]" and "\\" in a flag's description, ":" and "\\" in a message or a name.
std::string Escaped(const std::string& text, std::string_view special = "") {
  std::string out;
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else if (special.find(c) != std::string_view::npos)
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}
std::string Described(const std::string& text) { return Escaped(text, "]\\"); }
std::string Message(const std::string& text) { return Escaped(text, ":\\"); }

std::string FunctionName(const CommandDoc& command) { return "_" + command.Name("_"); }

// What completes a value: the fixed words, files, folders, or nothing (the message alone).
std::string Action(const FlagDoc& flag) {
  switch (flag.value) {
    case ValueKind::kChoice: {
      std::string words;
      for (const std::string& choice : flag.choices) words += (words.empty() ? "" : " ") + choice;
      return "(" + Message(words) + ")";
    }
    case ValueKind::kFile: return "_files";
    case ValueKind::kFolder: return "_files -/";
    default: return " ";
  }
}

// How _arguments is told of the flag: one or more shell words, then a line continuation.
std::string ArgumentsWords(const FlagDoc& flag, bool alone) {
  const std::string value =
      flag.value == ValueKind::kNone ? "" : ":" + Message(flag.value_name) + ":" + Action(flag);
  if (flag.positional)
    return "'" + std::string(flag.repeats ? "*:" : flag.required ? ":" : "::") +
           Message(flag.names.front()) + ":" + Action(flag) + "'";
  // A flag given once (a switch or a value) excludes its other names; help and version exclude
  // everything else.
  std::string exclusion;
  if (alone)
    exclusion = "(- *)";
  else if (flag.names.size() > 1 && !flag.repeats) {
    for (const std::string& name : flag.names) exclusion += (exclusion.empty() ? "" : " ") + name;
    exclusion = "(" + exclusion + ")";
  }
  std::string names;
  for (const std::string& name : flag.names) {
    const char* joiner = flag.value == ValueKind::kNone ? "" : name.size() == 2 ? "+" : "=";
    names += (names.empty() ? "" : ",") + name + joiner;
  }
  if (flag.names.size() > 1) names = "{" + names + "}";
  return (exclusion.empty() ? "" : "'" + exclusion + "'") + (flag.repeats ? "'*'" : "") + names +
         "'[" + Described(flag.help) + "]" + value + "'";
}

void AddFunction(const CommandDoc& command, std::string& script) {
  for (const CommandDoc& sub : command.commands) AddFunction(sub, script);
  std::string function = FunctionName(command) + "() {\n";
  const bool dispatches = !command.commands.empty();
  if (dispatches)
    function += "  local curcontext=$curcontext state state_descr line\n"
                "  typeset -A opt_args\n";
  function += dispatches ? "  _arguments -C -s -S \\\n" : "  _arguments -s -S \\\n";
  for (const FlagDoc& flag : command.flags) {
    const bool alone = flag.names.back() == "--help" || flag.names.back() == "--version";
    function += "    " + ArgumentsWords(flag, alone) + " \\\n";
  }
  if (dispatches) {
    function += "    ': :->command' \\\n    '*:: :->argument'\n";
    function += "  case $state in\n    command)\n      local -a commands=(\n";
    for (const CommandDoc& sub : command.commands)
      function += "        '" + Message(sub.words.back()) + ":" + Escaped(sub.help) + "'\n";
    function += "      )\n      _describe -t commands command commands ;;\n"
                "    argument)\n      case $words[1] in\n";
    for (const CommandDoc& sub : command.commands)
      function += "        " + sub.words.back() + ") " + FunctionName(sub) + " ;;\n";
    function += "      esac ;;\n  esac\n";
  } else {
    function.erase(function.size() - 3);  // the last line's continuation
    function += "\n";
  }
  script += function + "}\n\n";
}

}  // namespace

std::string ZshCompletion(const CommandDoc& tool) {
  const std::string name = tool.words.front();
  const std::string function = FunctionName(tool);
  std::string script = "#compdef " + name + "\n# zsh completion for " + name + ", written by \"" +
                       name + " generate complete-zsh\" from its flag definitions.\n\n";
  AddFunction(tool, script);
  // Autoloaded from $fpath, the file is the body of the completion function: it defines the
  // functions, then completes. Sourced, it registers the function.
  script += "if [ \"$funcstack[1]\" = \"" + function + "\" ]; then\n  " + function +
            " \"$@\"\nelse\n  compdef " + function + " " + name + "\nfi\n";
  return script;
}

}  // namespace qz::cli
