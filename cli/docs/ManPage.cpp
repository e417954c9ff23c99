// The manual page in man(7) macros: NAME, SYNOPSIS, DESCRIPTION, the tool's own flags, a section
// per command with its synopsis and flags, FILES (the modules and where the tool looks for
// them), EXIT STATUS.
#include "ManPage.h"

#include <cctype>
#include <string_view>

#include "../../minihost/PiplResource.h"
#include "../../image/OiioModule.h"
#include "../locate/ToolModules.h"
#include "../run/ExitCode.h"
#include "ProductVersion.h"

namespace qz::cli {

namespace {

// `text` as roff input: backslashes and hyphens escaped, so that flags stay hyphen-minus when
// copied from the page.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// `text` as a line of running text: a sentence from a capital, its first character kept from
// being read as a request.
std::string Sentence(std::string text) {
  if (text.empty()) return text;
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  const std::string line = Roff(text);
  return (line.front() == '.' || line.front() == '\'') ? "\\&" + line : line;
}

std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

// "-o, --output FILE": a flag's names in bold and its value in italics; a positional's name.
std::string Tag(const FlagDoc& flag) {
  if (flag.positional) return Italic(flag.names.front()) + (flag.repeats ? " ..." : "");
  std::string tag;
  for (const std::string& name : flag.names) tag += (tag.empty() ? "" : ", ") + Bold(name);
  if (flag.value != ValueKind::kNone)
    tag += " " + Italic(flag.value_name) + (flag.repeats ? " ..." : "");
  return tag;
}

// What the flag does, with its default and whether it is required.
std::string Body(const FlagDoc& flag) {
  std::string body = flag.help;
  if (!flag.default_value.empty()) body += " (default: " + flag.default_value + ")";
  if (flag.required) body += " (required)";
  return Sentence(body) + ".";
}

// "qz-threshold render IN -o FILE [OPTIONS]": the command's words, its positionals and required
// flags, then its commands and whether it has other flags.
std::string Synopsis(const CommandDoc& command) {
  std::string line = Bold(command.Name());
  for (const FlagDoc& flag : command.flags)
    if (flag.positional) line += " " + Tag(flag);
  bool optional = false;
  for (const FlagDoc& flag : command.flags) {
    if (flag.positional) continue;
    if (!flag.required) {
      optional = true;
      continue;
    }
    line += " " + Bold(flag.names.front());
    if (flag.value != ValueKind::kNone) line += " " + Italic(flag.value_name);
  }
  if (!command.commands.empty()) line += " " + Italic("COMMAND");
  if (optional) line += " [" + Italic("OPTIONS") + "]";
  return line;
}

void Flags(const CommandDoc& command, std::string& page) {
  for (const FlagDoc& flag : command.flags) page += ".TP\n" + Tag(flag) + "\n" + Body(flag) + "\n";
}

// The command's section, then its commands'.
void Commands(const CommandDoc& command, std::string& page) {
  page += ".SS " + Roff(command.Name()) + "\n" + Sentence(command.help) + ".\n.PP\n" +
          Synopsis(command) + "\n";
  if (!command.commands.empty()) {
    page += ".PP\nIts commands:";
    for (const CommandDoc& sub : command.commands) page += " " + Bold(sub.words.back());
    page += ".\n";
  }
  Flags(command, page);
  for (const CommandDoc& sub : command.commands) Commands(sub, page);
}

void Files(const std::string& tool, std::string& page) {
  const std::string folder = std::string(kModuleFolderFromTool) + "/";
  const auto module = [&](const std::string& name, const std::string& what) {
    page += ".TP\n" + Italic(name) + "\n" + Sentence(what) + ", looked for beside " + Bold(tool) +
            ", then in " + Italic(folder) + " from the folder of " + Bold(tool) + ".\n";
  };
  module(qz::minihost::ModuleFileName("QZThreshold"),
         "The effect module that the commands load unless --plugin names another");
  module(qz::io::kOiioModuleFileName,
         "The OpenImageIO module, loaded only for a format that the tool does not read or "
         "write itself");
}

void ExitStatus(std::string& page) {
  for (const ExitCode code : kExitCodes)
    page += ".TP\n" + Bold(std::to_string(Status(code))) + "\n" + Sentence(MeaningOf(code)) +
            ".\n";
}

}  // namespace

std::string ManPage(const CommandDoc& tool) {
  const std::string name = tool.words.front();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string page = ".\\\" The manual page of " + name + ", written by \"" + name +
                     " generate man\" from its flag definitions.\n";
  page += ".TH " + Roff(upper) + " 1 \"\" \"" + Roff(name) + " " + qz::version::kText +
          "\" \"User Commands\"\n";
  page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(tool.help) + "\n";
  page += ".SH SYNOPSIS\n" + Synopsis(tool);
  for (const FlagDoc& flag : tool.flags) page += "\n.br\n" + Bold(name) + " " + Tag(flag);
  page += "\n.SH DESCRIPTION\n" + Sentence(tool.help) + ". Its commands are:";
  for (const CommandDoc& command : tool.commands) page += " " + Bold(command.words.back());
  page += ". Each is described below; " + Bold(name + " COMMAND --help") +
          " lists its flags too.\n.SH OPTIONS\n";
  Flags(tool, page);
  page += ".SH COMMANDS\n";
  for (const CommandDoc& command : tool.commands) Commands(command, page);
  page += ".SH FILES\n";
  Files(name, page);
  page += ".SH EXIT STATUS\n";
  ExitStatus(page);
  return page;
}

}  // namespace qz::cli
