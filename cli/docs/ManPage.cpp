// SPDX-License-Identifier: GPL-2.0-or-later
// The manual page in man(7) macros: NAME, SYNOPSIS, DESCRIPTION (what the effect does, the files
// read and written), the tool's own flags, a section per command with its synopsis and flags,
// FILES (the modules and where the tool looks for them), EXIT STATUS, EXAMPLES, SEE ALSO.
#include "ManPage.h"

#include <cctype>
#include <string_view>
#include <utility>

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

// What the effect does and which files the tool reads and writes, after the commands.
void Description(const CommandDoc& tool, std::string& page) {
  const std::string name = tool.words.front();
  page += Sentence(tool.help) + ". Its commands are:";
  for (const CommandDoc& command : tool.commands) page += " " + Bold(command.words.back());
  page += ". Each is described below; " + Bold(name + " COMMAND --help") +
          " lists its flags too.\n.PP\n";
  page += Roff(
      "The effect turns each pixel into one of two values: it compares a measure of the pixel "
      "(its luminance, each of R, G and B, its saturation or its alpha, chosen by --channel) "
      "with the threshold, gives the high value where the measure reaches it and the low value "
      "elsewhere (swapped by --invert), and blends the result with the original pixel by "
      "--blend. It renders at 8 and 16 bits and in 32-bit float, through the host's classic or "
      "smart path, exactly as the compositing host renders it: every host of the effect "
      "(the OpenFX plug-in, the frei0r filter) gives the same frames for the same values.");
  page += "\n.PP\n";
  page += Roff(
      "PNG, TIFF, OpenEXR, JPEG, WebP and Netpbm (PBM, PGM, PPM, PAM) files are read and "
      "written by the tool itself. Every other format that OpenImageIO reads or writes (TGA, "
      "BMP, GIF, DPX, JPEG 2000, ...) goes through its OpenImageIO module (see FILES), which "
      "the package qz-threshold-oiio installs. The output keeps the input's channels, pixel type "
      "and metadata; a sequence is named by a pattern such as in.####.exr or in.%04d.exr "
      "with --frames.");
  page += "\n";
}

// Each example: what it does, then the command line (lines continued by a backslash, as typed).
void Examples(std::string& page) {
  static constexpr std::pair<const char*, const char*> kExamples[] = {
      {"A frame, thresholded at 0.4 by its luminance:",
       "qz-threshold render in.png -o out.png --threshold 0.4"},
      {"A sequence of 48 frames, the threshold ramped from 0.2 to 0.8 and half blended with the "
       "original, four frames at a time:",
       "qz-threshold render shot.####.exr -o out.####.exr --frames 1-48 \\\n"
       "    --threshold 0.2:0.8 --blend 50% --jobs 4"},
      {"A threshold chosen from each frame's histogram by the triangle method, steadied over "
       "nine frames, the values chosen written to a report:",
       "qz-threshold render shot.####.png -o out.####.png --frames 1-240 \\\n"
       "    --threshold auto:triangle --auto-over window:9 --report thresholds.json"},
      {"The effect tuned live in a browser, on the page that the command prints:",
       "qz-threshold preview in.png"},
      {"The third of eight chunks of a sequence, as one task of a render farm renders it:",
       "qz-threshold render shot.####.exr -o out.####.exr --frames 1-2400 \\\n"
       "    --chunk 3/8"},
      {"The frei0r filter in ffmpeg, given its threshold (its values go in order, separated by "
       "|: threshold, channel, invert, blend):",
       "ffmpeg -i in.png -vf \"frei0r=qz_threshold:0.4\" out.png"},
      {"The frei0r filter in melt, its values by name:",
       "melt avformat:in.png out=0 -attach frei0r.qz_threshold Threshold=0.4 Invert=1 \\\n"
       "    -consumer avformat:out.png vcodec=png pix_fmt=rgba update=1"},
  };
  for (const auto& [what, command] : kExamples)
    page += ".PP\n" + Roff(what) + "\n.PP\n.RS\n.EX\n" + Roff(command) + "\n.EE\n.RE\n";
}

void SeeAlso(const std::string& name, std::string& page) {
  page += ".BR ffmpeg (1),\n.BR melt (1);\nthe README, which describes every host of the effect, "
          "in " +
          Italic("/usr/share/doc/" + name + "/README.md") +
          ", where the Debian package installs it.\n";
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
  page += "\n.SH DESCRIPTION\n";
  Description(tool, page);
  page += ".SH OPTIONS\n";
  Flags(tool, page);
  page += ".SH COMMANDS\n";
  for (const CommandDoc& command : tool.commands) Commands(command, page);
  page += ".SH FILES\n";
  Files(name, page);
  page += ".SH EXIT STATUS\n";
  ExitStatus(page);
  page += ".SH EXAMPLES\n";
  Examples(page);
  page += ".SH SEE ALSO\n";
  SeeAlso(name, page);
  return page;
}

}  // namespace qz::cli
