// SPDX-License-Identifier: GPL-2.0-or-later
// PiPL layout: a 16-bit 1, a 32-bit 0, the property count, then each property as vendor, key,
// id 0, data length and data, padded with zeros to a multiple of 4. Integers and four-character
// codes are little-endian.
#include "PiplBytes.h"

#include <cstring>
#include <string_view>

#include "EffectIdentity.h"

namespace qz::resources {

namespace {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
         uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

class Writer {
 public:
  void U16(uint16_t v) { Append(&v, 2); }
  void U32(uint32_t v) { Append(&v, 4); }
  void Bytes(const void* data, size_t n) { Append(data, n); }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  // Both targets are little-endian, so a value's bytes are stored as they are in memory.
  void Append(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  std::vector<uint8_t> bytes_;
};

// A property's data, and whether its stored length counts the padding (strings) or not.
struct Property {
  uint32_t key;
  std::vector<uint8_t> data;
  bool length_includes_padding;
};

size_t Padded(size_t n) { return (n + 3) / 4 * 4; }

std::vector<uint8_t> U32Data(uint32_t v) {
  Writer w;
  w.U32(v);
  return w.Take();
}

std::vector<uint8_t> U16Pair(uint16_t a, uint16_t b) {
  Writer w;
  w.U16(a);
  w.U16(b);
  return w.Take();
}

// A length byte and the characters, no terminator.
std::vector<uint8_t> PascalString(std::string_view text) {
  std::vector<uint8_t> data(1 + text.size());
  data[0] = static_cast<uint8_t>(text.size());
  std::memcpy(data.data() + 1, text.data(), text.size());
  return data;
}

std::vector<uint8_t> CString(std::string_view text) {
  std::vector<uint8_t> data(text.size() + 1, 0);
  std::memcpy(data.data(), text.data(), text.size());
  return data;
}

}  // namespace

std::vector<uint8_t> PiplBytes() {
  using namespace identity;
  static_assert(std::string_view(kName).size() < 256 && std::string_view(kCategory).size() < 256 &&
                std::string_view(kSupportUrl).size() < 256);
  const Property properties[] = {
      {FourCC("kind"), U32Data(kKind), true},
      {FourCC("name"), PascalString(kName), true},
      {FourCC("catg"), PascalString(kCategory), true},
      {FourCC("8664"), CString(kEntryPoint), true},
      {FourCC("ePVR"), U16Pair(2, 0), true},
      {FourCC("eSVR"), U16Pair(kApiMajor, kApiMinor), true},
      {FourCC("eVER"), U32Data(kVersion), true},
      {FourCC("eINF"), {0, 0}, false},
      {FourCC("eGLO"), U32Data(static_cast<uint32_t>(kOutFlags)), true},
      {FourCC("eGL2"), U32Data(static_cast<uint32_t>(kOutFlags2)), true},
      {FourCC("eMNA"), PascalString(kMatchName), true},
      {FourCC("aeFL"), U32Data(0), true},
      {FourCC("eURL"), PascalString(kSupportUrl), true},
  };
  Writer w;
  w.U16(1);
  w.U32(0);
  w.U32(static_cast<uint32_t>(std::size(properties)));
  for (const Property& p : properties) {
    const size_t padded = Padded(p.data.size());
    w.U32(FourCC("8BIM"));
    w.U32(p.key);
    w.U32(0);
    w.U32(static_cast<uint32_t>(p.length_includes_padding ? padded : p.data.size()));
    w.Bytes(p.data.data(), p.data.size());
    const uint8_t zeros[3] = {};
    w.Bytes(zeros, padded - p.data.size());
  }
  return w.Take();
}

}  // namespace qz::resources
