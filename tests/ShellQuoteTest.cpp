// SPDX-License-Identifier: GPL-2.0-or-later
// ShellQuote: each word quoted so that a POSIX shell reads it back as it was, whatever it holds.
#include <gtest/gtest.h>

#include "../cli/run/ShellQuote.h"
#include "CaseName.h"
#include "ToolProcess.h"

namespace {

using qz::cli::ShellQuote;

struct QuoteCase {
  const char* name;
  const char* word;
  const char* quoted;
};

constexpr QuoteCase kQuotes[] = {
    {"Plain", "out/shot.0001.exr", "out/shot.0001.exr"},
    {"Space", "my frame.png", "'my frame.png'"},
    {"SingleQuote", "it's.png", "'it'\\''s.png'"},
    {"Dollar", "$HOME.png", "'$HOME.png'"},
    {"Backquote", "`rm -rf`.png", "'`rm -rf`.png'"},
    {"Semicolon", "a;b.png", "'a;b.png'"},
    {"Newline", "a\nb.png", "'a\nb.png'"},
    {"Glob", "*.png", "'*.png'"},
    {"Hash", "shot.####.png", "'shot.####.png'"},
    {"Tilde", "~/a.png", "'~/a.png'"},
    {"Equals", "=a.png", "'=a.png'"},
    {"Empty", "", "''"},
};

class ShellQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

// What the shell reads back is the word itself.
TEST_P(ShellQuoteTest, ReadsBackAsTheWord) {
  EXPECT_EQ(ShellQuote(GetParam().word), GetParam().quoted);
  const ToolResult echoed =
      RunTool("/bin/sh", {"-c", "printf %s " + ShellQuote(GetParam().word)});
  EXPECT_EQ(echoed.out, GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Words, ShellQuoteTest, ::testing::ValuesIn(kQuotes), CaseName());

}  // namespace
