// SPDX-License-Identifier: GPL-2.0-or-later
// The four parameter definitions, field by field, against the effect's description: projects
// saved by the host hold their identifiers and values, so none of them may change.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "../effect/Description.h"
#include "../effect/Values.h"
#include "Check.h"

namespace qz::validator {

namespace {

// Builds the expected definitions from the constants of the effect's description and compares them
// with those the module gave the host during parameter setup. Slider and ExpectedParameters turn
// the description into Expected records in the host's units, and ParameterDefinitions walks both
// lists side by side, so their order matters as well as their contents. Members that do not apply
// to a parameter's type keep their empty or zero defaults and are not compared.
struct Expected {
  A_long id;
  PF_ParamType type;
  std::string name;
  A_long value;              // also the default
  std::string text;          // the popup's choices or the checkbox label
  A_short choices = 0;       // popup
  A_short display = 0;       // slider display flag
  A_long valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0;  // slider
};

Expected Slider(const effect::SliderParam& p) {
  // Text and choices are left out and so stay empty and zero. The numbers go through the effect's
  // own ToFixed, so both sides of the comparison are in fixed point.
  return {.id = p.id.number,
          .type = PF_Param_FIX_SLIDER,
          .name = p.id.name,
          .value = effect::ToFixed(p.default_value),
          .display = static_cast<A_short>(p.percent ? PF_ValueDisplayFlag_PERCENT
                                                     : PF_ValueDisplayFlag_PIXEL),
          .valid_min = effect::ToFixed(p.valid_min),
          .valid_max = effect::ToFixed(p.valid_max),
          .slider_min = effect::ToFixed(p.slider_min),
          .slider_max = effect::ToFixed(p.slider_max)};
}

// The definitions the effect's description gives, in the host's terms: the popup lists the
// channels' labels separated by '|', the checkbox has no name beside its label.
std::vector<Expected> ExpectedParameters() {
  std::string choices;
  // The separator goes in front of a label once there is text before it, so labels A, B and C give
  // "A|B|C" with no bar at either end.
  for (const effect::ChannelName& channel : effect::kChannelNames)
    choices += (choices.empty() ? "" : "|") + std::string(channel.label);
  const effect::ChannelParam& channel = effect::kChannelParam;
  const effect::CheckboxParam& invert = effect::kInvertParam;
  // The order is that of the parameter indices, 1 for threshold to 4 for blend, which the other
  // checks use with SetParam. The channel's default is cast as it is, so its enumerators must
  // equal the popup's positions.
  return {Slider(effect::kThresholdParam),
          {.id = channel.id.number,
           .type = PF_Param_POPUP,
           .name = channel.id.name,
           .value = static_cast<A_long>(channel.default_value),
           .text = choices,
           .choices = static_cast<A_short>(std::size(effect::kChannelNames))},
          {.id = invert.id.number,
           .type = PF_Param_CHECKBOX,
           .name = "",
           .value = invert.default_value ? 1 : 0,
           .text = invert.id.name},
          Slider(effect::kBlendParam)};
}

// Making a std::string from a null pointer is undefined, so a missing text is turned into one that
// can be compared and shown in the fault.
std::string Text(const char* p) { return p ? p : "(null)"; }

}  // namespace

void ParameterDefinitions(Check& check) {
  minihost::Host& host = check.NewHost();
  const std::vector<PF_ParamDef>& defs = host.param_defs();
  const std::vector<Expected> parameters = ExpectedParameters();
  // Stops on a different count, because the loop below uses one index for both lists.
  if (!check.Expect(defs.size() == parameters.size(),
                    std::to_string(defs.size()) + " parameters, expected " +
                        std::to_string(parameters.size())))
    return;
  for (size_t i = 0; i < defs.size(); ++i) {
    const PF_ParamDef& d = defs[i];
    const Expected& e = parameters[i];
    const std::string at = "parameter " + std::to_string(i + 1) + " ";
    // long long holds the differing integer types of the fields, so one helper serves them all. A
    // mismatch does not stop the check, and the remaining fields are still compared.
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
    // The name is a fixed array that need not hold a terminator when it is full, so the length is
    // bounded by the array's size.
    text("name", std::string(d.name, strnlen(d.name, sizeof d.name)), e.name);
    field("flags", d.flags, 0);
    field("ui_flags", d.ui_flags, 0);
    field("ui_width", d.ui_width, 0);
    field("ui_height", d.ui_height, 0);
    // The value fields share a union, and the expected type decides which member is compared.
    switch (e.type) {
      case PF_Param_FIX_SLIDER:
        // The starting value and the default are separate fields of the definition, and both must
        // equal the description's default.
        field("value", d.u.fd.value, e.value);
        field("default", d.u.fd.dephault, e.value);
        field("valid_min", d.u.fd.valid_min, e.valid_min);
        field("valid_max", d.u.fd.valid_max, e.valid_max);
        field("slider_min", d.u.fd.slider_min, e.slider_min);
        field("slider_max", d.u.fd.slider_max, e.slider_max);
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
  // Reports what the host noticed while the parameters were being set up in NewHost, which the
  // comparison of fields would not show.
  check.ExpectNoViolations(host, "parameter setup");
}

}  // namespace qz::validator
