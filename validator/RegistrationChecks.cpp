// SPDX-License-Identifier: GPL-2.0-or-later
// Registration, the PiPL, global setup and the about text: the places where a module describes
// itself must say the same, and name the host API version that this host implements.
#include <cctype>

#include "../minihost/Pipl.h"
#include "../minihost/Registration.h"
#include "Check.h"

namespace qz::validator {

namespace {

std::string VersionText(A_long major, A_long minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Whether `text` holds ", v<version>" with no digit after it.
bool NamesVersion(const std::string& text, const std::string& version) {
  // In ", v1.25, v1.2" the first match for 1.2 is followed by a 5 and rejected, so the search goes
  // on from the next character and finds the second. The cast keeps isdigit defined for characters
  // with a negative value.
  const std::string mark = ", v" + version;
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const size_t end = at + mark.size();
    if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) return true;
  }
  return false;
}

}  // namespace

// Takes the PiPL as the common side: its fields are compared first with the registration, then
// with global setup and the about text. A mismatch is recorded and the comparisons go on, so one
// run can show several.
void RegistrationAgrees(Check& check) {
  const minihost::Registration r = minihost::Register(check.module());
  check.Expect(r.result == PF_Err_NONE, "registration returned " + std::to_string(r.result));
  check.Expect(r.calls == 1, "registration called back " + std::to_string(r.calls) + " times");
  const auto same = [&](const std::string& what, const std::string& pipl, const std::string& reg) {
    check.Expect(pipl == reg, what + ": PiPL \"" + pipl + "\", registration \"" + reg + "\"");
    check.Count("fields compared");
  };
  // Compares whole 32-bit words as unsigned, so the signed flag and version fields are cast by
  // their callers and match bit for bit.
  const auto same_word = [&](const std::string& what, uint32_t pipl, uint32_t other) {
    check.Expect(pipl == other,
                 what + ": PiPL " + std::to_string(pipl) + ", other " + std::to_string(other));
    check.Count("fields compared");
  };
  // An exception while reading the PiPL or talking to the host skips the remaining comparisons but
  // keeps the faults already recorded.
  try {
    const minihost::Pipl pipl = minihost::Pipl::Parse(check.module().PiplBytes());
    same("name", pipl.Get("name").Text(), r.name);
    same("match name", pipl.Get("eMNA").Text(), r.match_name);
    same("category", pipl.Get("catg").Text(), r.category);
    same("entry point", pipl.Get("8664").Text(), r.entry_point);
    same("support URL", pipl.Get("eURL").Text(), r.support_url);
    same_word("kind", pipl.Get("kind").U32(), static_cast<uint32_t>(r.kind));
    const uint32_t api = pipl.Get("eSVR").U32();
    // The major version sits in the low 16 bits and the minor in the high 16: 13.28 would be
    // 0x001C000D.
    same_word("API version", api, static_cast<uint32_t>(r.api_major | r.api_minor << 16));
    const std::string host_api = VersionText(minihost::kHostApiMajor, minihost::kHostApiMinor);
    // Agreement between PiPL and registration is not enough, as both could name the same wrong
    // version, so each is also held against the host's own.
    check.Expect(VersionText(A_long(api & 0xFFFF), A_long(api >> 16)) == host_api,
                 "PiPL API version " + VersionText(A_long(api & 0xFFFF), A_long(api >> 16)) +
                     ", the host's is " + host_api);
    check.Expect(VersionText(r.api_major, r.api_minor) == host_api,
                 "registration API version " + VersionText(r.api_major, r.api_minor) +
                     ", the host's is " + host_api);
    check.Expect(r.entry_point == "MainEntry", "entry point \"" + r.entry_point + "\"");
    // The PiPL's own layout version, and the reserved word, as the host reads them.
    const uint32_t pipl_version = pipl.Get("ePVR").U32();
    // Packed like the API version, so 2.0 is the word 0x00000002.
    const std::string pipl_text =
        VersionText(A_long(pipl_version & 0xFFFF), A_long(pipl_version >> 16));
    check.Expect(pipl_text == "2.0", "PiPL version " + pipl_text + ", the host reads 2.0");
    check.Expect(r.reserved_info == 8,
                 "registration reserved info " + std::to_string(r.reserved_info) + ", not 8");

    // NewHost has already run setup, so the global setup output can be read at once.
    minihost::Host& host = check.NewHost();
    const PF_OutData& global = host.global_setup_out();
    same_word("version (global setup)", pipl.Get("eVER").U32(), global.my_version);
    same_word("out_flags (global setup)", pipl.Get("eGLO").U32(),
              static_cast<uint32_t>(global.out_flags));
    same_word("out_flags2 (global setup)", pipl.Get("eGL2").U32(),
              static_cast<uint32_t>(global.out_flags2));
    // The text comes from the same host after its setup, and must contain the registered name as
    // well as the version.
    const std::string about = host.About();
    check.Expect(about.find(r.name) != std::string::npos,
                 "the about text does not name \"" + r.name + "\"");
    // The version word's major from bit 19, minor from bit 15.
    const uint32_t version = pipl.Get("eVER").U32();
    // The major takes all the bits from 19 up, the minor just four bits. 0x00088000 gives 1.1, so
    // the about text must hold ", v1.1" with no further digit.
    const std::string effect_version =
        VersionText(A_long(version >> 19), A_long(version >> 15 & 0xF));
    check.Expect(NamesVersion(about, effect_version),
                 "the about text does not name version " + effect_version + " of the PiPL");
    // Covers the setup inside NewHost as well as the about call, since both ran on this host.
    check.ExpectNoViolations(host, "setup and about");
  } catch (const std::exception& e) {
    // Turns the exception into an ordinary fault, so the check reports a failure with its message.
    check.Expect(false, e.what());
  }
}

}  // namespace qz::validator
