// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold info: the module's registration, PiPL, parameters and about text.
#include "InfoCommand.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "../../minihost/Host.h"
#include "../../minihost/Module.h"
#include "../../minihost/Pipl.h"
#include "../../minihost/Registration.h"
#include "../../support/ToolError.h"
#include "ProductVersion.h"

namespace qz::cli {

namespace {

// Prints a plug-in's description as text sections, in the order a host meets them: registration,
// PiPL, global setup with the parameters, about text. PrintInfo loads the module once and hands
// it, then a host built on its entry point, to one printing function per section. Output goes
// straight to the stream, so sections printed before a failure stay there. The small formatters
// turn raw words and fixed-point values into readable text.
std::string Hex(A_u_long v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// "0x000C0600 (1.8.0)": a version word with its major, minor and bug-fix version.
std::string VersionWord(A_u_long v) {
  // The shifts bind tighter than the masks. For 0x000C0600, v >> 19 is 1, v >> 15 is 0x18, whose
  // low four bits are 8, and v >> 11 is 0x180, whose low four bits are 0. The lowest 11 bits, here
  // 0x600, show only in the hex form.
  return Hex(v) + " (" + std::to_string(v >> 19 & 0x1FFF) + "." + std::to_string(v >> 15 & 0xF) +
         "." + std::to_string(v >> 11 & 0xF) + ")";
}

// Divides a 16.16 value as a double to keep its fraction: 0x8000 gives 0.5. %g rounds to six
// significant digits, so 65535 prints as 0.999985.
std::string Fixed(PF_Fixed v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v / 65536.0);
  return text;
}

void Field(std::ostream& out, std::string_view name, const std::string& value) {
  // Values line up at column 14 after the indent: "result" gets 8 spaces. A name of 14 characters
  // or more still gets one.
  out << "  " << name << std::string(name.size() < 14 ? 14 - name.size() : 1, ' ') << value
      << '\n';
}

void PrintRegistration(const qz::minihost::Module& module, std::ostream& out) {
  const qz::minihost::Registration r = qz::minihost::Register(module);
  out << "Registration\n";
  Field(out, "result", std::to_string(r.result));
  Field(out, "name", '"' + r.name + '"');
  Field(out, "match name", '"' + r.match_name + '"');
  Field(out, "category", '"' + r.category + '"');
  Field(out, "entry point", '"' + r.entry_point + '"');
  Field(out, "kind", std::to_string(r.kind));
  Field(out, "API version", std::to_string(r.api_major) + "." + std::to_string(r.api_minor));
  Field(out, "support URL", '"' + r.support_url + '"');
}

void PrintPipl(const qz::minihost::Module& module, std::ostream& out) {
  // Parsed before the heading is printed, so a parse error leaves no empty section behind.
  const qz::minihost::Pipl pipl = qz::minihost::Pipl::Parse(module.PiplBytes());
  out << "PiPL (" << pipl.properties().size() << " properties)\n";
  for (const qz::minihost::PiplProperty& p : pipl.properties()) Field(out, p.key, p.Describe());
}

std::string Describe(const PF_ParamDef& def) {
  // param_type tells which member of the union def.u is valid, so each case reads only its own; a
  // type without a case prints as its number.
  switch (def.param_type) {
    case PF_Param_FIX_SLIDER: {
      const PF_FixedSliderDef& fd = def.u.fd;
      const char* display = fd.display_flags == PF_ValueDisplayFlag_PERCENT ? "percent"
                            : fd.display_flags == PF_ValueDisplayFlag_PIXEL ? "pixel"
                                                                            : "plain";
      return "slider, default " + Fixed(fd.dephault) + " (" + Hex(fd.dephault) + "), valid " +
             Fixed(fd.valid_min) + " to " + Fixed(fd.valid_max) + ", slider " +
             Fixed(fd.slider_min) + " to " + Fixed(fd.slider_max) + ", " +
             std::to_string(fd.precision) + " decimal places, shown as " + display;
    }
    case PF_Param_POPUP:
      return "popup, default " + std::to_string(def.u.pd.dephault) + " of " +
             std::to_string(def.u.pd.num_choices) + ": \"" +
             (def.u.pd.namesptr ? def.u.pd.namesptr : "") + '"';
    case PF_Param_CHECKBOX:
      return std::string("checkbox \"") + (def.u.bd.nameptr ? def.u.bd.nameptr : "") +
             "\", default " + (def.u.bd.dephault ? "on" : "off");
    default: return "type " + std::to_string(def.param_type);
  }
}

void PrintSetup(qz::minihost::Host& host, std::ostream& out) {
  // Setup has to run first, since the output data and parameter definitions read below come from
  // it. Its error is printed as a result, not thrown, so a failing plug-in can still be inspected.
  const PF_Err err = host.Setup();
  const PF_OutData& global = host.global_setup_out();
  out << "Global setup\n";
  Field(out, "result", std::to_string(err));
  Field(out, "version", VersionWord(global.my_version));
  Field(out, "out_flags", Hex(static_cast<A_u_long>(global.out_flags)));
  Field(out, "out_flags2", Hex(static_cast<A_u_long>(global.out_flags2)));
  out << "Parameters\n";
  A_long index = 1;
  for (const PF_ParamDef& def : host.param_defs()) {
    // The length is bounded because a name that fills its array has no terminating null.
    out << "  " << index++ << ". \"" << std::string(def.name, strnlen(def.name, sizeof def.name))
        << "\" (id " << def.uu.id << "): " << Describe(def) << '\n';
  }
}

void PrintAbout(qz::minihost::Host& host, std::ostream& out) {
  std::string text = host.About();
  // Carriage returns would make a terminal overwrite the line, so they become newlines.
  for (char& c : text)
    if (c == '\r') c = '\n';
  out << "About\n" << text << '\n';
}

}  // namespace

void PrintInfo(const std::string& plugin, std::ostream& out) {
  try {
    const qz::minihost::Module module(plugin);
    out << "qz-threshold " << qz::version::kText << '\n';
    out << "Module " << std::filesystem::absolute(module.path()).lexically_normal().string()
        << '\n';
    PrintRegistration(module, out);
    PrintPipl(module, out);
    // Declared after the module, so it is destroyed first and its entry point stays loaded while
    // it exists.
    qz::minihost::Host host(module.main_entry());
    PrintSetup(host, out);
    PrintAbout(host, out);
  } catch (const qz::minihost::ModuleError& e) {
    throw ToolError(e.what());
  } catch (const qz::minihost::PiplError& e) {
    throw ToolError(plugin + ": " + e.what());
  }
}

}  // namespace qz::cli
