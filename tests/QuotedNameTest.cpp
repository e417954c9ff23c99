// SPDX-License-Identifier: GPL-2.0-or-later
// QuotedName: names that print are shown as they are; any other is shown as bash's $'...' writes
// it, which bash reads back as the same bytes; and the tool's messages, about inputs, outputs and
// the farm's folders, let no control character of a name reach the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../support/QuotedName.h"
#include "CaseName.h"
#include "CliFixture.h"
#include "StoredImage.h"

namespace {

using qz::QuotedName;

struct QuotedCase {
  const char* name;
  std::string given;
  std::string shown;
};

const QuotedCase kQuoted[] = {
    {"Plain", "out/shot.0001.exr", "out/shot.0001.exr"},
    {"SpacesAndQuotes", "it's a \"frame\".png", "it's a \"frame\".png"},
    {"Accents", "caf\xc3\xa9 \xe6\x97\xa5.png", "caf\xc3\xa9 \xe6\x97\xa5.png"},
    {"Escape", "a\x1b[31mred.png", "$'a\\e[31mred.png'"},
    {"NewlineAndTab", "a\nb\tc", "$'a\\nb\\tc'"},
    {"QuoteAndBackslashOnceQuoted", "it's\\\x07", "$'it\\'s\\\\\\a'"},
    {"Delete", "a\x7f", "$'a\\x7F'"},
    {"EncodedC1Control", "a\xc2\x9b" "31m", "$'a\\xC2\\x9B31m'"},
    {"RawC1Control", "a\x9b" "31m", "$'a\\x9B31m'"},
    {"Latin1", "caf\xe9", "$'caf\\xE9'"},
    {"Overlong", "\xc0\xaf", "$'\\xC0\\xAF'"},
    {"Surrogate", "\xed\xa0\x80", "$'\\xED\\xA0\\x80'"},
    {"CutShort", "\xe6\x97", "$'\\xE6\\x97'"},
    {"HexDigitAfter", "\x01" "F", "$'\\x01F'"},
};

class QuotedNameTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedNameTest, PrintsAndReadsBackAsGiven) {
  const QuotedCase& c = GetParam();
  const std::string shown = QuotedName(c.given);
  EXPECT_EQ(shown, c.shown);
  EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                           [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }));
  if (shown != c.given) {
    const ToolResult back = RunTool("/bin/bash", {"-c", "printf %s " + shown});
    EXPECT_EQ(back.out, c.given);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, QuotedNameTest, ::testing::ValuesIn(kQuoted), CaseName());

class QuotedMessageTest : public CliTest {};

// Names holding a terminal's escape sequences, in the messages of the places that name files:
// an input that is missing, an output whose folder is missing, a sequence's pattern, a farm work
// folder that is a link, an output that a codec cannot write.
TEST_F(QuotedMessageTest, NoControlCharacterOfANameReachesTheTerminal) {
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\n";
  WriteStored(Path("in.png"), 2, 2, 4, OIIO::TypeDesc::UINT8, RandomValues<uint8_t>(16, 1));
  std::filesystem::create_directory_symlink(Path(""), Path(evil + "work"));
  const std::vector<std::vector<std::string>> commands = {
      {"render", Path(evil + "in.png"), "-o", Path("out.png")},
      {"render", Path("in.png"), "-o", Path(evil + "/out.png")},
      {"render", Path(evil + "in.####.png"), "-o", Path("out.png")},
      {"render", Path("in.png"), "-o", Path(evil + ".qzx")},
      {"farm", "slurm", Path("in.png"), "-o", Path("out.####.png"), "--frames", "1-2", "--tasks",
       "1", "--work", Path(evil + "work"), "--submit"},
  };
  for (const auto& command : commands) {
    const ToolResult result = RunCli(command);
    SCOPED_TRACE(command[1] + " " + command[2] + ": " + result.err);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("\\e]0;owned\\a\\e[2J\\n"), std::string::npos);
    const std::string text = result.err.substr(0, result.err.find('\n'));
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) {
      return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
    }));
  }
}

}  // namespace
