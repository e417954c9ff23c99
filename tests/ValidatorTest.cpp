// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold validate's options on the real module (the ctest `validate` runs every check on
// it), and modules that break the host's rules on purpose: each fails, and the failing check is
// named.
#include <gtest/gtest.h>

#include "../support/DynamicLibrary.h"
#include "../validator/Validator.h"
#include "CaseName.h"
#include "ToolProcess.h"

namespace {

// Runs the qz-threshold executable as a child process and judges it by its exit status and printed
// text. Validate builds the command line for the tests here, joining the executable's folder
// directly to the file names, so the tool and the modules must lie in that folder and its path
// must end in a separator. The first tests cover the options, a skipped check and a load failure.
// The parameterized suite then runs one deliberately faulty module per table row.
ToolResult Validate(const std::string& module, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"validate", "--plugin",
                                   qz::support::ExecutableDirectory() + module};
  args.insert(args.end(), more.begin(), more.end());
  return RunTool(qz::support::ExecutableDirectory() + "qz-threshold", args);
}

TEST(ValidatorTest, OnlyAndJson) {
  const ToolResult result = Validate("QZThreshold.so", {"--only", "^param", "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("{\"name\": \"parameters\", \"passed\": true"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("{\"name\": \"parameter-fuzz\", \"passed\": true"), std::string::npos)
      << result.out;
  // A check that the pattern leaves out is absent from the JSON altogether, not listed as skipped.
  EXPECT_EQ(result.out.find("geometry"), std::string::npos) << result.out;
}

TEST(ValidatorTest, ListNamesAndDescribesEveryCheckAndRunsNone) {
  // The same file fails to load in a later test, so status 0 here shows that listing does not
  // depend on a loadable module.
  const ToolResult result = Validate("qz_validator_tests", {"--list"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (const qz::validator::CheckInfo& check : qz::validator::Checks()) {
    EXPECT_FALSE(check.description.empty()) << check.name;
    // Pads the name to 22 columns: "geometry" has 8 characters and gets 14 spaces. A name must not
    // exceed 22 characters, or the unsigned subtraction wraps round and the std::string
    // constructor throws.
    expected += check.name + std::string(22 - check.name.size(), ' ') + check.description + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

// A check of what the module does not offer is skipped, saying why, and fails nothing; the
// module's other checks still run.
TEST(ValidatorTest, ACheckOfWhatTheModuleDoesNotDeclareIsSkipped) {
  const ToolResult result =
      Validate("broken-no-multi-frame.so", {"--only", "^(multi-frame|geometry)$", "--json"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("{\"name\": \"multi-frame\", \"passed\": true, \"skipped\": true"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("the module does not declare multi-frame rendering"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("{\"name\": \"geometry\", \"passed\": true, \"skipped\": false"),
            std::string::npos)
      << result.out;
  // The summary counts the skip apart from the failures, which is why the exit status stays 0.
  EXPECT_NE(result.out.find("\"failed\": 0, \"skipped\": 1}"), std::string::npos) << result.out;
}

TEST(ValidatorTest, AFileThatIsNotAModuleFailsToLoad) {
  const ToolResult result = Validate("qz_validator_tests");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("FAIL load"), std::string::npos) << result.out;
}

struct BrokenCase {
  const char* name;
  const char* module;
  std::vector<const char*> failing;  // checks that must fail
  const char* passing;               // a check that must pass: the fault is the module's only one
};

// Const and not constexpr, because each row holds a vector with heap storage. The passing check
// has to be one that the row's fault does not touch, so the rows that fail registration use
// geometry instead.
const BrokenCase kBroken[] = {
    {"LeaksASuite", "broken-leaks-a-suite.so", {"geometry", "multi-frame", "soak"}, "registration"},
    {"WritesOutsideTheExtent", "broken-writes-outside.so", {"geometry", "float-specials"},
     "registration"},
    {"KeepsStateBetweenFrames", "broken-keeps-state.so", {"classic-equals-smart", "multi-frame"},
     "registration"},
    {"PiplOfAnotherApiVersion", "broken-pipl-api-version.so", {"registration"}, "geometry"},
    {"PiplOfAnotherLayoutVersion", "broken-pipl-version.so", {"registration"}, "geometry"},
    {"ReservedInfoOtherThanEight", "broken-reserved-info.so", {"registration"}, "geometry"},
    {"AboutTextOfAnotherVersion", "broken-about-version.so", {"registration"}, "geometry"},
    {"KeepsTheHostsRequestFlag", "broken-keeps-host-flag.so", {"pre-render"}, "registration"},
    {"MergesResultRectanglesWrongly", "broken-merges-wrong.so", {"pre-render"}, "geometry"},
    {"NeverChecksInAParameter", "broken-skips-checkin.so", {"geometry", "time", "pre-render"},
     "registration"},
    {"SwapsTimeStepAndScale", "broken-swaps-time.so", {"geometry", "time"}, "registration"},
    {"ChecksOutTheNextFrame", "broken-next-frame.so", {"time"}, "geometry"},
    {"ProgressOfTheWorldsHeight", "broken-world-progress.so", {"geometry"}, "registration"},
};

class BrokenModuleTest : public ::testing::TestWithParam<BrokenCase> {};

// Runs only the checks named, so that the battery stays quick under the sanitizers.
TEST_P(BrokenModuleTest, FailsNamingTheCheck) {
  // Builds one anchored alternation, for example "^(geometry|registration)$" for
  // PiplOfAnotherApiVersion. The pattern is searched for within a name, as "^param" shows above,
  // so without the anchors a longer name containing one of these would run too.
  std::string only = std::string("^(") + GetParam().passing;
  for (const char* check : GetParam().failing) only += std::string("|") + check;
  const ToolResult result = Validate(GetParam().module, {"--only", only + ")$"});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  // The space after the name ends the match, so a longer check name that merely begins the same
  // does not satisfy it.
  for (const char* check : GetParam().failing)
    EXPECT_NE(result.out.find(std::string("FAIL ") + check + " "), std::string::npos)
        << check << "\n" << result.out;
  // Shows that the module loaded and could be checked, so the exit status of 1 comes from the
  // fault and not from a failed load.
  EXPECT_NE(result.out.find(std::string("PASS ") + GetParam().passing + " "), std::string::npos)
      << result.out;
}

INSTANTIATE_TEST_SUITE_P(Validator, BrokenModuleTest, ::testing::ValuesIn(kBroken), CaseName());

}  // namespace
