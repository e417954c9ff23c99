// SPDX-License-Identifier: GPL-2.0-or-later
// PiPL parsing: a 16-bit 1, a 32-bit 0, the property count, then each property as vendor "8BIM",
// key, id 0, data length and data padded with zeros to a multiple of 4; little-endian throughout.
#include "Pipl.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace qz::minihost {

namespace {

// Keys whose data is a length-prefixed string (stored length counts the padding), a
// zero-terminated one, or a fixed number of bytes.
enum class Shape { kPascal, kCString, kFixed };
struct KeyShape {
  Shape shape;
  uint32_t fixed_length;
};
const std::map<std::string, KeyShape> kShapes = {
    {"kind", {Shape::kFixed, 4}},   {"name", {Shape::kPascal, 0}}, {"catg", {Shape::kPascal, 0}},
    {"8664", {Shape::kCString, 0}}, {"ePVR", {Shape::kFixed, 4}},  {"eSVR", {Shape::kFixed, 4}},
    {"eVER", {Shape::kFixed, 4}},   {"eINF", {Shape::kFixed, 2}},  {"eGLO", {Shape::kFixed, 4}},
    {"eGL2", {Shape::kFixed, 4}},   {"eMNA", {Shape::kPascal, 0}}, {"aeFL", {Shape::kFixed, 4}},
    {"eURL", {Shape::kPascal, 0}},
};

// A forward-only cursor over the resource. Each read goes through Need first, so at_ never passes
// the end and left() cannot wrap below zero. It keeps a reference, so the vector given must
// outlive the Reader. The `what` text serves only the error message.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t left() const { return bytes_.size() - at_; }
  uint32_t U16(const std::string& what) { return static_cast<uint32_t>(Take(2, what)); }
  uint32_t U32(const std::string& what) { return static_cast<uint32_t>(Take(4, what)); }
  // A four-character code stored little-endian, as its letters read.
  std::string Code(const std::string& what) {
    const uint32_t v = U32(what);
    // The integer's high byte comes first in the string: stored bytes 4D 49 42 38 read as
    // 0x3842494D and give "8BIM".
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  std::vector<uint8_t> Bytes(size_t n, const std::string& what) {
    Need(n, what);
    std::vector<uint8_t> out(bytes_.begin() + at_, bytes_.begin() + at_ + n);
    at_ += n;
    return out;
  }

 private:
  void Need(size_t n, const std::string& what) {
    // Compares with what is left rather than adding n to at_, so a huge n cannot wrap the sum and
    // pass.
    if (n > left())
      throw PiplError("PiPL truncated: " + what + " needs " + std::to_string(n) + " bytes, " +
                      std::to_string(left()) + " left");
  }
  // Builds the value byte by byte, lowest byte first, so the result does not depend on the host's
  // byte order. The 64-bit accumulator limits n to 8; the callers use 2 and 4.
  uint64_t Take(size_t n, const std::string& what) {
    Need(n, what);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(bytes_[at_ + i]) << (8 * i);
    at_ += n;
    return v;
  }
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8.
size_t Padded(size_t n) { return (n + 3) / 4 * 4; }

// Checks a property's data against the shape its key demands and throws on a mismatch. Parse calls
// it once data holds the stored bytes and their padding; Text and Describe rely on it having
// passed.
void CheckShape(const PiplProperty& p, const std::string& where) {
  const auto shape = kShapes.find(p.key);
  if (shape == kShapes.end()) throw PiplError(where + ": unknown key");
  const std::string length = "data length " + std::to_string(p.length);
  switch (shape->second.shape) {
    case Shape::kFixed:
      if (p.length != shape->second.fixed_length)
        throw PiplError(where + ": " + length + ", expected " +
                        std::to_string(shape->second.fixed_length));
      break;
    case Shape::kPascal:
      // The zero test must come first, since empty data has no length byte to read. The stored
      // length covers the length byte, the characters and the padding: 9 characters take 1 + 9 =
      // 10 bytes, so the length must be 12.
      if (p.length == 0 || Padded(1u + p.data[0]) != p.length)
        throw PiplError(where + ": " + length + " does not fit its string of " +
                        std::to_string(p.length ? p.data[0] : 0) + " characters");
      // The start of this range lies within the data because the check above has tied the
      // character count to the length.
      if (std::any_of(p.data.begin() + 1 + p.data[0], p.data.end(), [](uint8_t b) { return b; }))
        throw PiplError(where + ": padding after the string is not zero");
      break;
    case Shape::kCString: {
      // Empty data finds no terminator and is rejected here too. A 10-character string fits a
      // length of 12, with its terminator and one more zero; further zeros up to a multiple of 4
      // are also accepted.
      const auto end = std::find(p.data.begin(), p.data.end(), 0);
      if (end == p.data.end() || p.length % 4 != 0)
        throw PiplError(where + ": " + length + " holds no padded zero-terminated string");
      if (std::any_of(end, p.data.end(), [](uint8_t b) { return b; }))
        throw PiplError(where + ": padding after the string is not zero");
      break;
    }
  }
}

}  // namespace

// Tests the size of data, padding included, so a two-byte property padded to four also passes and
// its zero padding becomes the upper half. Each byte is widened before its shift, so the top byte
// does not shift into a sign bit.
uint32_t PiplProperty::U32() const {
  if (data.size() < 4) throw PiplError("PiPL property " + key + " holds no 32-bit value");
  return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
         uint32_t(data[3]) << 24;
}

// Meant for string properties that passed CheckShape: it trusts the terminator of "8664", and for
// other keys the count in the first byte, without checking bounds again.
std::string PiplProperty::Text() const {
  if (key == "8664") return std::string(reinterpret_cast<const char*>(data.data()));
  return std::string(data.begin() + 1, data.begin() + 1 + data[0]);
}

// Needs a key from kShapes, which Parse ensures; at() throws std::out_of_range for another.
std::string PiplProperty::Describe() const {
  const Shape shape = kShapes.at(key).shape;
  if (shape != Shape::kFixed) return '"' + Text() + '"';
  char text[16];
  if (length == 4) {
    std::snprintf(text, sizeof text, "0x%08X", U32());
    return text;
  }
  std::string bytes;
  // Runs to the stored length, not the size of data, so the padding is not shown: two bytes 3 and
  // 0 print as "03 00".
  for (uint32_t i = 0; i < length; ++i) {
    std::snprintf(text, sizeof text, "%s%02X", i ? " " : "", data[i]);
    bytes += text;
  }
  return bytes;
}

// Reads strictly in stored order, as each Reader call moves the position. The first broken rule
// throws, so a caller gets a fully checked Pipl or none.
Pipl Pipl::Parse(const std::vector<uint8_t>& bytes) {
  Reader r(bytes);
  if (r.U16("the version") != 1) throw PiplError("PiPL header: version is not 1");
  if (r.U32("the class") != 0) throw PiplError("PiPL header: class is not 0");
  const uint32_t count = r.U32("the property count");
  Pipl pipl;
  // Nothing is allocated from the count itself; one larger than the data holds ends in a
  // truncation error at the next vendor read.
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "PiPL property " + std::to_string(i + 1);
    if (r.Code(where + " vendor") != "8BIM") throw PiplError(where + ": vendor is not 8BIM");
    PiplProperty p;
    p.key = r.Code(where + " key");
    const std::string named = where + " (" + p.key + ")";
    if (r.U32(named + " id") != 0) throw PiplError(named + ": id is not 0");
    p.length = r.U32(named + " length");
    // Checked before the padding is added, so the message names the stored length, and Padded
    // works on a length the input really holds.
    if (p.length > r.left())
      throw PiplError("PiPL truncated: " + named + " data length " + std::to_string(p.length) +
                      " runs past the end (" + std::to_string(r.left()) + " bytes left)");
    // The data itself is known to fit by now, so only its padding can be missing: a length of 5
    // needs 8 bytes and fails here when 6 are left.
    p.data = r.Bytes(Padded(p.length), named + " padding");
    if (std::any_of(p.data.begin() + p.length, p.data.end(), [](uint8_t b) { return b != 0; }))
      throw PiplError(named + ": padding is not zero");
    // Must follow the read above, because the string checks look into data.
    CheckShape(p, named);
    pipl.properties_.push_back(std::move(p));
  }
  if (r.left() != 0)
    throw PiplError("PiPL: " + std::to_string(r.left()) + " bytes after the last property");
  return pipl;
}

// Searches in stored order and returns the first match, as Parse does not reject repeated keys.
// The reference is valid only while this Pipl lives.
const PiplProperty& Pipl::Get(const std::string& key) const {
  for (const PiplProperty& p : properties_)
    if (p.key == key) return p;
  throw PiplError("PiPL has no property " + key);
}

}  // namespace qz::minihost
