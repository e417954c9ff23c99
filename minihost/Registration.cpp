// SPDX-License-Identifier: GPL-2.0-or-later
// Recording the registration callback's arguments.
#include "Registration.h"

namespace qz::minihost {

namespace {

// Captures what a module says about itself when it registers. Register passes a Recording as the
// opaque pointer to the module's entry, which hands it back to Record with its arguments; Record
// copies them and returns the preset answer. The entry's own return value is stored last.
struct Recording {
  Registration registration;
  PF_Err answer;
};

// Copies the text, so the module's strings need not outlive the callback; null becomes an empty
// string.
std::string Text(const A_u_char* text) {
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

PF_Err Record(PF_PluginDataPtr inPtr, const A_u_char* name, const A_u_char* match_name,
              const A_u_char* category, const A_u_char* entry_point, A_long kind,
              A_long api_major, A_long api_minor, A_long reserved_info,
              const A_u_char* support_url) {
  auto& recording = *static_cast<Recording*>(inPtr);
  Registration& r = recording.registration;
  // A repeated call overwrites the fields below, so they hold the last call's arguments while the
  // count shows the repetition.
  ++r.calls;
  r.name = Text(name);
  r.match_name = Text(match_name);
  r.category = Text(category);
  r.entry_point = Text(entry_point);
  r.support_url = Text(support_url);
  r.kind = kind;
  r.api_major = api_major;
  r.api_minor = api_minor;
  r.reserved_info = reserved_info;
  return recording.answer;
}

}  // namespace

Registration Register(const Module& module, PF_Err answer) {
  // Lives on this stack frame, so the pointer is valid only until the entry returns.
  Recording recording{{}, answer};
  recording.registration.result =
      module.registration_entry()(&recording, Record, nullptr, "minihost", "1.0");
  return recording.registration;
}

}  // namespace qz::minihost
