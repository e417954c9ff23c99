// SPDX-License-Identifier: GPL-2.0-or-later
// The $'...' quoting of names that do not print as they are.
#include "QuotedName.h"

#include <cstdint>
#include <cstdio>

namespace qz {

namespace {

// The length of the UTF-8 character at the start of `text` that prints, or 0 when its first byte
// is a control character or does not start a well-formed character.
size_t PrintingCharacter(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x20 || lead == 0x7f) return 0;
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3f);
  }
  // Overlong forms, surrogates, code points past Unicode, and the C1 controls, which some
  // terminals obey as they obey ESC.
  const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff ||
      code < 0xa0)
    return 0;
  return length;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  bool prints = true;
  for (size_t at = 0; prints && at < name.size();) {
    const size_t length = PrintingCharacter(name.substr(at));
    prints = length > 0;
    at += length;
  }
  if (prints) return std::string(name);
  std::string quoted = "$'";
  for (size_t at = 0; at < name.size();) {
    if (const size_t length = PrintingCharacter(name.substr(at)); length > 0) {
      for (const char c : name.substr(at, length)) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
      }
      at += length;
      continue;
    }
    const auto c = static_cast<unsigned char>(name[at++]);
    switch (c) {
      case '\a': quoted += "\\a"; break;
      case '\b': quoted += "\\b"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      case '\v': quoted += "\\v"; break;
      case '\f': quoted += "\\f"; break;
      case '\r': quoted += "\\r"; break;
      case 0x1b: quoted += "\\e"; break;
      default: {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        quoted += hex;
      }
    }
  }
  return quoted + "'";
}

}  // namespace qz
