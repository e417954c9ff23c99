// SPDX-License-Identifier: GPL-2.0-or-later
// The bash completion: tables of each command's commands, flags and flags taking a value, as
// case statements keyed by the command's words joined by "/", and one function that finds the
// command on the line (skipping flags' values) and completes from them.
#include <string>
#include <vector>

#include "ShellCompletions.h"

namespace qz::cli {

namespace {

// `text` in single quotes, as bash reads it back.
std::string Quoted(const std::string& text) {
  // Bash has no escape inside single quotes, so each quote in the text closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Script text gathered over the whole command tree. `commands`, `flags` and `valued` hold case
// branches keyed by command, `values` holds branches keyed by command and flag, and `positional`
// is only a list of patterns joined by "|".
struct Tables {
  std::string commands, flags, valued, positional, values;
};

std::string Words(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// What completes the value of `flag` of `command`, as the case branch's body.
std::string ValueCompletion(const FlagDoc& flag) {
  // compgen -W splits its list at whitespace, so a choice has to be a single word. Kinds with
  // nothing to offer clear COMPREPLY.
  switch (flag.value) {
    case ValueKind::kChoice:
      return "mapfile -t COMPREPLY < <(compgen -W " + Quoted(Words(flag.choices)) +
             " -- \"$cur\")";
    case ValueKind::kFile: return "_qz_threshold_files -f";
    case ValueKind::kFolder: return "_qz_threshold_files -d";
    default: return "COMPREPLY=()";
  }
}

// Adds the rows of one command, then recurses into its subcommands, so one call on the root fills
// the tables for the whole tree.
void AddCommand(const CommandDoc& command, Tables& tables) {
  // This key has to match what the script builds with `command+=/$word`, such as
  // qz-threshold/farm/slurm; otherwise no branch would be found.
  const std::string key = command.Name("/");
  std::vector<std::string> subcommands, flags, valued;
  for (const CommandDoc& sub : command.commands) subcommands.push_back(sub.words.back());
  bool positional = false;
  for (const FlagDoc& flag : command.flags) {
    if (flag.positional) {
      positional = true;
      continue;
    }
    flags.insert(flags.end(), flag.names.begin(), flag.names.end());
    // Switches stay out of `valued`: listed there, they would make the script skip the word after
    // them as a value.
    if (flag.value == ValueKind::kNone) continue;
    valued.insert(valued.end(), flag.names.begin(), flag.names.end());
    std::string patterns;
    // All names of a flag share one branch, as in 'qz-threshold/render -o'|'qz-threshold/render
    // --output').
    for (const std::string& name : flag.names)
      patterns += (patterns.empty() ? "" : "|") + Quoted(key + " " + name);
    tables.values += "    " + patterns + ") " + ValueCompletion(flag) + " ;;\n";
  }
  // A command with an empty list gets no branch; its lookup then matches nothing and prints
  // nothing, which the script reads as an empty list.
  const auto row = [&](std::string& table, const std::vector<std::string>& words) {
    if (!words.empty()) table += "    " + Quoted(key) + ") echo " + Quoted(Words(words)) + " ;;\n";
  };
  row(tables.commands, subcommands);
  row(tables.flags, flags);
  row(tables.valued, valued);
  if (positional) tables.positional += (tables.positional.empty() ? "" : "|") + Quoted(key);
  for (const CommandDoc& sub : command.commands) AddCommand(sub, tables);
}

// Wraps finished branches in a shell function that takes the command's key as $1 and echoes the
// matching list. Empty `rows` still give a valid case statement.
std::string CaseFunction(const std::string& name, const std::string& comment,
                         const std::string& rows) {
  return "# " + comment + "\n" + name + "() {\n  case $1 in\n" + rows + "  esac\n}\n\n";
}

}  // namespace

// Fills the tables first, then writes the lookup functions, then the function that calls them.
// `tool.words` must not be empty, as its first word names the tool and starts every key.
std::string BashCompletion(const CommandDoc& tool) {
  Tables tables;
  AddCommand(tool, tables);
  const std::string name = tool.words.front();
  std::string script = "# bash completion for " + name + ", written by \"" + name +
                       " generate complete-bash\" from its flag definitions.\n\n";
  script += CaseFunction("_qz_threshold_commands", "The commands of a command.", tables.commands);
  script += CaseFunction("_qz_threshold_flags", "The flags of a command.", tables.flags);
  script += CaseFunction("_qz_threshold_valued", "The flags of a command that take a value.",
                         tables.valued);
  // This one answers by exit status, so the script can chain it with &&. A case branch needs a
  // pattern, so with no positionals '' stands in; it never matches, because a key starts with the
  // tool's name.
  script += "# Whether a command takes files as positionals.\n"
            "_qz_threshold_positional() {\n  case $1 in\n    " +
            (tables.positional.empty() ? std::string("''") : tables.positional) +
            ") return 0 ;;\n  esac\n  return 1\n}\n\n";
  // The raw string needs the delimiter `sh` because the script itself contains )". In
  // `qz-threshold render -o out.png --th`, `render` extends the key, `-o` sets skip and `out.png`
  // clears it, so the flags of qz-threshold/render are offered. For `--output=out`, prev is "=",
  // so the flag is taken from two words back. The -O option of mapfile appends files after the
  // command names already in COMPREPLY.
  script += R"sh(# Appends the files (-f) or folders (-d) that start with $cur.
_qz_threshold_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen "$1" -- "$cur")
}

_qz_threshold() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local command=)sh" + name + R"sh( word skip= i
  COMPREPLY=()
  # The command on the line: each word that names a command of the one before, past the values
  # of flags (bash splits --flag=value at the "=").
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $skip ]]; then
      [[ $word == = ]] || skip=
    elif [[ $word == -* ]]; then
      [[ " $(_qz_threshold_valued "$command") " == *" $word "* ]] && skip=1
    elif [[ " $(_qz_threshold_commands "$command") " == *" $word "* ]]; then
      command+=/$word
    fi
  done
  [[ $cur == = ]] && cur=
  [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
  if [[ $prev == -* && " $(_qz_threshold_valued "$command") " == *" $prev "* ]]; then
    case "$command $prev" in
)sh" + tables.values + R"sh(    esac
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_qz_threshold_flags "$command")" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -W "$(_qz_threshold_commands "$command")" -- "$cur")
    _qz_threshold_positional "$command" && _qz_threshold_files -f
  fi
  return 0
}

complete -F _qz_threshold )sh" + name + "\n";
  return script;
}

}  // namespace qz::cli
