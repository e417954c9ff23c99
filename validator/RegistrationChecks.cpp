// Registration, the PiPL and global setup: the three places where a module describes itself
// must say the same.
#include "../minihost/Pipl.h"
#include "../minihost/Registration.h"
#include "Check.h"

namespace validator {

void RegistrationAgrees(Check& check) {
  const minihost::Registration r = minihost::Register(check.module());
  check.Expect(r.result == PF_Err_NONE, "registration returned " + std::to_string(r.result));
  check.Expect(r.calls == 1, "registration called back " + std::to_string(r.calls) + " times");
  const auto same = [&](const std::string& what, const std::string& pipl, const std::string& reg) {
    check.Expect(pipl == reg, what + ": PiPL \"" + pipl + "\", registration \"" + reg + "\"");
    check.Count("fields compared");
  };
  const auto same_word = [&](const std::string& what, uint32_t pipl, uint32_t other) {
    check.Expect(pipl == other,
                 what + ": PiPL " + std::to_string(pipl) + ", other " + std::to_string(other));
    check.Count("fields compared");
  };
  try {
    const minihost::Pipl pipl = minihost::Pipl::Parse(check.module().PiplBytes());
    same("name", pipl.Get("name").Text(), r.name);
    same("match name", pipl.Get("eMNA").Text(), r.match_name);
    same("category", pipl.Get("catg").Text(), r.category);
    same("entry point", pipl.Get("8664").Text(), r.entry_point);
    same("support URL", pipl.Get("eURL").Text(), r.support_url);
    same_word("kind", pipl.Get("kind").U32(), static_cast<uint32_t>(r.kind));
    const uint32_t api = pipl.Get("eSVR").U32();
    same_word("API version", api, static_cast<uint32_t>(r.api_major | r.api_minor << 16));
    check.Expect(r.entry_point == "MainEntry", "entry point \"" + r.entry_point + "\"");

    minihost::Host& host = check.NewHost();
    const PF_OutData& global = host.global_setup_out();
    same_word("version (global setup)", pipl.Get("eVER").U32(), global.my_version);
    same_word("out_flags (global setup)", pipl.Get("eGLO").U32(),
              static_cast<uint32_t>(global.out_flags));
    same_word("out_flags2 (global setup)", pipl.Get("eGL2").U32(),
              static_cast<uint32_t>(global.out_flags2));
    check.Expect(host.About().find(r.name) != std::string::npos,
                 "the about text does not name \"" + r.name + "\"");
    check.ExpectNoViolations(host, "setup and about");
  } catch (const std::exception& e) {
    check.Expect(false, e.what());
  }
}

}  // namespace validator
