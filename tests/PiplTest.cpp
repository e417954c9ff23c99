// SPDX-License-Identifier: GPL-2.0-or-later
// The PiPL parser refuses malformed and truncated resources with a message saying why.
#include <gtest/gtest.h>

#include "../minihost/Pipl.h"
#include "../aex/resources/PiplBytes.h"
#include "CaseName.h"

namespace {

using qz::minihost::Pipl;
using qz::minihost::PiplError;

// Gives a fresh copy on each call, so a case can damage its bytes without touching another's.
std::vector<uint8_t> Good() { return qz::resources::PiplBytes(); }

// Byte offsets in the effect's PiPL: the header is 10 bytes; property 1 (kind) starts there.
constexpr size_t kFirst = 10;
// Property 1 takes 16 header bytes and 4 of data, which puts this at byte 30.
constexpr size_t kName = kFirst + 20;  // property 2: 16 header bytes, then 16 of data

struct BadCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  const char* message;  // part of the error's text
};

// Within a property the vendor is at 0, the key at 4, the id at 8 and the length at 12, low byte
// first. In LengthPastTheEnd, setting byte 13 to 0xF0 turns the length 16 into 0xF010, or 61456.
// In StringLongerThanItsProperty, the string's leading count byte becomes 40, more than the 16
// data bytes can hold.
const BadCase kBadCases[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, "truncated"},
    {"CutInTheHeader", [] { auto b = Good(); b.resize(7); return b; }, "property count"},
    {"WrongVersion", [] { auto b = Good(); b[0] = 2; return b; }, "version"},
    {"WrongVendor", [] { auto b = Good(); b[kFirst] = 'X'; return b; }, "vendor"},
    {"NonZeroId", [] { auto b = Good(); b[kFirst + 8] = 1; return b; }, "id is not 0"},
    {"LengthPastTheEnd", [] { auto b = Good(); b[kName + 13] = 0xF0; return b; }, "runs past the end"},
    {"StringLongerThanItsProperty", [] { auto b = Good(); b[kName + 16] = 40; return b; }, "does not fit"},
    {"NonZeroPadding", [] { auto b = Good(); b[kName + 16 + 15] = 7; return b; }, "padding"},
    {"CutInTheLastProperty", [] { auto b = Good(); b.resize(b.size() - 3); return b; }, "truncated"},
    {"TrailingBytes", [] { auto b = Good(); b.push_back(0); return b; }, "after the last property"},
    {"CountTooHigh", [] { auto b = Good(); b[6] = 14; return b; }, "truncated"},
    {"UnknownKey", [] { auto b = Good(); b[kFirst + 4] = 'z'; return b; }, "unknown key"},
    {"FixedLengthWrong", [] { auto b = Good(); b[kFirst + 12] = 8; return b; }, "expected 4"},
};

class PiplRejectTest : public ::testing::TestWithParam<BadCase> {};
TEST_P(PiplRejectTest, SaysWhatIsWrong) {
  // Only PiplError is caught, so an exception of another type fails the test as well.
  try {
    Pipl::Parse(GetParam().make());
    FAIL() << "parsed";
  } catch (const PiplError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}
INSTANTIATE_TEST_SUITE_P(BadInputs, PiplRejectTest, ::testing::ValuesIn(kBadCases), CaseName());

TEST(PiplTest, EveryTruncationIsRefused) {
  const std::vector<uint8_t> good = Good();
  // Covers each shorter prefix, from no bytes to one byte short; the full size is left out because
  // the whole resource is well formed.
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_THROW(Pipl::Parse(std::vector<uint8_t>(good.begin(), good.begin() + size)), PiplError)
        << size;
}

}  // namespace
