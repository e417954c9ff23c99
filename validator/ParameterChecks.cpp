// The four parameter definitions, field by field: projects saved by the host hold their
// identifiers and values, so none of them may change.
#include <cstring>
#include <iterator>

#include "Check.h"

namespace qz::validator {

namespace {

// What one definition must hold. Columns that do not apply to a parameter's type stay null or 0
// and are not compared.
struct Expected {
  A_long id;
  PF_ParamType type;
  const char* name;
  A_long value;              // also the default
  const char* text;          // the popup's choices or the checkbox label
  A_short choices;           // popup
  A_short display;           // slider display flag
};

// Compared by position, so the rows must stand in the order in which the module adds its
// parameters. Threshold's 0x8000 is half of the slider's maximum 0x10000.
const Expected kParameters[] = {
    {1, PF_Param_FIX_SLIDER, "Threshold", 0x8000, nullptr, 0, PF_ValueDisplayFlag_PIXEL},
    {2, PF_Param_POPUP, "Channel", 1, "Luminance|RGB|Saturation|Alpha", 4, 0},
    {3, PF_Param_CHECKBOX, "", 0, "Invert", 0, 0},
    {4, PF_Param_FIX_SLIDER, "Blend w. Original", 0, nullptr, 0, PF_ValueDisplayFlag_PERCENT},
};

// A null pointer becomes visible text, since std::string cannot be built from null. It is then
// reported as an ordinary mismatch.
std::string Text(const char* p) { return p ? p : "(null)"; }

}  // namespace

void ParameterDefinitions(Check& check) {
  minihost::Host& host = check.NewHost();
  const std::vector<PF_ParamDef>& defs = host.param_defs();
  // Stops at a wrong count, because the loop indexes the table by the definitions' number and a
  // fifth one would read past its end.
  if (!check.Expect(defs.size() == std::size(kParameters),
                    std::to_string(defs.size()) + " parameters, expected 4"))
    return;
  for (size_t i = 0; i < defs.size(); ++i) {
    const PF_ParamDef& d = defs[i];
    const Expected& e = kParameters[i];
    const std::string at = "parameter " + std::to_string(i + 1) + " ";
    // Widens every number to long long, so one lambda serves fields of different integer types. A
    // mismatch is recorded and the next field is still compared, so one run lists all the
    // differences.
    const auto field = [&](const char* what, long long actual, long long expected) {
      check.Expect(actual == expected, at + what + " " + std::to_string(actual) + ", expected " +
                                           std::to_string(expected));
      check.Count("fields");
    };
    const auto text = [&](const char* what, const std::string& actual,
                          const std::string& expected) {
      check.Expect(actual == expected,
                   at + what + " \"" + actual + "\", expected \"" + expected + "\"");
      check.Count("fields");
    };
    field("id", d.uu.id, e.id);
    field("type", d.param_type, e.type);
    // The name is a fixed array that may be full to its last byte, so the length is bounded by the
    // array and not left to a terminator.
    text("name", std::string(d.name, strnlen(d.name, sizeof d.name)), e.name);
    field("flags", d.flags, 0);
    field("ui_flags", d.ui_flags, 0);
    field("ui_width", d.ui_width, 0);
    field("ui_height", d.ui_height, 0);
    // The table's type picks which member of the union is read. A different actual type has by
    // then been reported by the "type" field.
    switch (e.type) {
      case PF_Param_FIX_SLIDER:
        field("value", d.u.fd.value, e.value);
        field("default", d.u.fd.dephault, e.value);
        field("valid_min", d.u.fd.valid_min, 0);
        // The limits are 0 to 1.0 in 16.16 fixed point. Both sliders share them, so they are
        // written here and not as columns of the table.
        field("valid_max", d.u.fd.valid_max, 0x10000);
        field("slider_min", d.u.fd.slider_min, 0);
        field("slider_max", d.u.fd.slider_max, 0x10000);
        field("precision", d.u.fd.precision, 1);
        field("display_flags", d.u.fd.display_flags, e.display);
        break;
      case PF_Param_POPUP:
        field("value", d.u.pd.value, e.value);
        field("default", d.u.pd.dephault, e.value);
        field("num_choices", d.u.pd.num_choices, e.choices);
        text("choices", Text(d.u.pd.namesptr), e.text);
        break;
      case PF_Param_CHECKBOX:
        field("value", d.u.bd.value, e.value);
        field("default", d.u.bd.dephault, e.value);
        text("label", Text(d.u.bd.nameptr), e.text);
        break;
    }
  }
  // The definitions were made inside NewHost, so this reports what the host saw during that setup.
  check.ExpectNoViolations(host, "parameter setup");
}

}  // namespace qz::validator
