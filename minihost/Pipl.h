// SPDX-License-Identifier: GPL-2.0-or-later
// Pipl: a parsed PiPL resource, checked byte by byte, with its properties by key.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz::minihost {

// A malformed or truncated PiPL; the message says which property and what is wrong.
struct PiplError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PiplProperty {
  std::string key;            // as its letters read: "name", "eVER"
  uint32_t length;            // the stored data length
  std::vector<uint8_t> data;  // the data and its padding, as stored

  uint32_t U32() const;           // a four-byte value
  std::string Text() const;       // a length-prefixed or zero-terminated string
  // The value for people: a string quoted, a four-byte value in hex, other data as hex bytes.
  std::string Describe() const;
};

class Pipl {
 public:
  // Checks the header, every property's vendor, key, id, length and padding, and that nothing
  // follows the last property; throws PiplError otherwise. Never reads past the bytes given.
  static Pipl Parse(const std::vector<uint8_t>& bytes);

  const std::vector<PiplProperty>& properties() const { return properties_; }
  // The property `key`; throws PiplError when there is none.
  const PiplProperty& Get(const std::string& key) const;

 private:
  std::vector<PiplProperty> properties_;
};

}  // namespace qz::minihost
