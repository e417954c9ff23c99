// SPDX-License-Identifier: GPL-2.0-or-later
// No output may replace an input or another output: single files by identity (the same path, a
// symlink, a hard link, a folder reached two ways), frames by their paths parsed back as other
// frames' numbers, and files in the folders a farm writes; distinct files pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../cli/frames/FileRoles.h"
#include "../support/ToolError.h"
#include "CaseName.h"
#include "TestFolder.h"

using namespace qz::cli;

namespace {

namespace fs = std::filesystem;

using At = std::function<std::string(const std::string&)>;  // a path in the test's folder

// Creates the file or truncates one that is there, with three bytes in it. A failed open goes
// unreported, so a case that touches a file in a subfolder has to create that folder first.
void Touch(const std::string& path) { std::ofstream(path) << "old"; }

// Find gives an empty optional for a path with no placeholder and the result is dereferenced
// unchecked, so each path passed here must hold exactly one placeholder.
FramePattern Pattern(const std::string& path) { return *FramePattern::Find(path); }

// One command's worth of files and roles. The test runs make, then roles, then Check, so links and
// folders are on the disk before any role is declared.
struct RolesCase {
  const char* name;
  std::function<void(const At&)> make;  // the files there before the command
  std::function<void(FileRoles&, const At&)> roles;
  const char* refusal;  // what the error says, with the test's folder as "@"; null: accepted
  bool usage = true;    // a qz::UsageError (exit 2), else a qz::ToolError
};

// Most cases pair one written file with one other file. Where both have the same path the refusal
// reads "is both ... and ..."; where two paths lead to one file it names each path with its role.
const RolesCase kRolesCases[] = {
    {"ReportIsTheInput", [](const At& at) { Touch(at("in.png")); },
     [](FileRoles& r, const At& at) {
       r.Reads("the input", at("in.png"));
       r.Writes("the --report file", at("in.png"));
     },
     "@in.png: is both the input and the --report file"},
    {"ReportSymlinkedToTheInput",
     [](const At& at) {
       Touch(at("in.png"));
       // A relative symlink target is resolved from the link's own folder, so the bare name leads
       // to the in.png beside it, whatever the working directory is.
       fs::create_symlink("in.png", at("r.json"));
     },
     [](FileRoles& r, const At& at) {
       // The write is declared before the read here, yet the refusal still names the written file
       // first: its wording does not depend on the order of declaration.
       r.Writes("the --report file", at("r.json"));
       r.Reads("the input", at("in.png"));
     },
     "@r.json (the --report file) is the same file as @in.png (the input)"},
    {"ReportHardLinkedToTheInput",
     [](const At& at) {
       Touch(at("in.png"));
       // Unlike a symlink's target, a hard link's is looked up at once and from the working
       // directory, so both names need the full path.
       fs::create_hard_link(at("in.png"), at("r.json"));
     },
     [](FileRoles& r, const At& at) {
       r.Reads("the input", at("in.png"));
       r.Writes("the --report file", at("r.json"));
     },
     "@r.json (the --report file) is the same file as @in.png (the input)"},
    {"ReportIsTheNewOutputByAnotherPath", [](const At& at) { fs::create_directory(at("sub")); },
     [](FileRoles& r, const At& at) {
       // Neither path exists yet, so there is no file whose identity could be compared; the match
       // has to come from the folder and the name in it. The folder sub is made so that sub/.. can
       // be resolved.
       r.Writes("the output", at("out.png"));
       r.Writes("the --report file", at("sub/../out.png"));
     },
     "@sub/../out.png (the --report file) is the same file as @out.png (the output)"},
    {"OutputThroughALinkedFolder",
     [](const At& at) {
       fs::create_directory(at("real"));
       fs::create_directory_symlink("real", at("alias"));
     },
     [](FileRoles& r, const At& at) {
       r.Writes("the output", at("real/out.png"));
       r.Writes("the --report file", at("alias/out.png"));
     },
     "@alias/out.png (the --report file) is the same file as @real/out.png"},
    {"OutputIsThePlugin", [](const At& at) { Touch(at("effect.so")); },
     [](FileRoles& r, const At& at) {
       r.Reads("the --plugin module", at("effect.so"));
       r.Writes("the output", at("effect.so"));
     },
     "@effect.so: is both the --plugin module and the output"},
    {"OutputOntoALaterFramesInput", [](const At&) {},
     [](FileRoles& r, const At& at) {
       // No file exists here: the clash is found from the names alone. Frame 1's output is "a1" +
       // "1" = a11.png, which the input pattern parses back as frame 11, the last of the range.
       r.ReadsFrames("input", Pattern(at("a#.png")), {1, 11}, {1, 11});
       r.WritesFrames("output", Pattern(at("a1#.png")), {1, 11});
     },
     "@a11.png: is both frame 11's input and frame 1's output"},
    {"OutputPastTheRangeOfInputs", [](const At&) {},
     [](FileRoles& r, const At& at) {
       // The same patterns as above, but nine frames write a11.png to a19.png, which parse back as
       // input frames 11 to 19. These lie past frame 9, so nothing is replaced.
       r.ReadsFrames("input", Pattern(at("a#.png")), {1, 9}, {1, 9});
       r.WritesFrames("output", Pattern(at("a1#.png")), {1, 9});
     },
     nullptr},
    {"ChunkOntoAFrameOfAnotherChunk", [](const At&) {},
     [](FileRoles& r, const At& at) {
       // Only frames 1-3 are rendered, but the first range, 1-30, is the one outputs are held
       // against: frame 1 writes a21.png, which is frame 21's input. Checking the chunk's own
       // inputs alone would miss it.
       r.ReadsFrames("input", Pattern(at("a%d.png")), {1, 30}, {1, 3});
       r.WritesFrames("output", Pattern(at("a2%d.png")), {1, 3});
     },
     "@a21.png: is both frame 21's input and frame 1's output"},
    {"OutputFolderLinkedToTheInputs",
     [](const At& at) {
       fs::create_directory(at("in"));
       fs::create_directory_symlink("in", at("out"));
     },
     [](FileRoles& r, const At& at) {
       // The frame files do not exist and their paths differ, so the clash shows only through the
       // folder link. All three frames collide, and the first is the one reported.
       r.ReadsFrames("input", Pattern(at("in/####.png")), {1, 3}, {1, 3});
       r.WritesFrames("output", Pattern(at("out/####.png")), {1, 3});
     },
     "@out/0001.png (frame 1's output) is the same file as @in/0001.png (frame 1's input)"},
    {"OutputFrameLinkedToAnotherFramesInput",
     [](const At& at) {
       Touch(at("in.0005.png"));
       fs::create_symlink("in.0005.png", at("o.0003.png"));
     },
     [](FileRoles& r, const At& at) {
       r.ReadsFrames("input", Pattern(at("in.####.png")), {1, 8}, {1, 8});
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 8});
     },
     "@o.0003.png (frame 3's output) is the same file as @in.0005.png (frame 5's input)"},
    {"InputFrameLinkedToAnotherFramesOutput",
     [](const At& at) { fs::create_symlink("o.0004.png", at("in.0002.png")); },
     [](FileRoles& r, const At& at) {
       // The input is a link to o.0004.png, which does not exist yet. Writing frame 4 would create
       // it and so change what frame 2 reads, hence a dangling link counts as well.
       r.ReadsFrames("input", Pattern(at("in.####.png")), {1, 8}, {1, 8});
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 8});
     },
     "@o.0004.png (frame 4's output) is the same file as @in.0002.png (frame 2's input)"},
    {"TwoFramesOneOutput",
     [](const At& at) {
       Touch(at("o.0001.png"));
       fs::create_symlink("o.0001.png", at("o.0002.png"));
     },
     [](FileRoles& r, const At& at) {
       // The single input plays no part in the clash: frames 1 and 2 of the output lead to one
       // file, so one result would replace the other.
       r.Reads("the input", at("in.png"));
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 4});
     },
     "@o.0002.png (frame 2's output) is the same file as @o.0001.png (frame 1's output)"},
    {"OutputHardLinkedToItsOwnInput",
     [](const At& at) {
       Touch(at("in.0002.png"));
       fs::create_hard_link(at("in.0002.png"), at("o.0002.png"));
     },
     [](FileRoles& r, const At& at) {
       r.ReadsFrames("input", Pattern(at("in.####.png")), {1, 3}, {1, 3});
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 3});
     },
     "@o.0002.png (frame 2's output) is the same file as @in.0002.png (frame 2's input)"},
    {"OutputHardLinkedToAnotherFramesInput",
     [](const At& at) {
       Touch(at("in.0003.png"));
       fs::create_hard_link(at("in.0003.png"), at("o.0001.png"));
     },
     [](FileRoles& r, const At& at) {
       // The linked names belong to different frames, 3 and 1, and the refusal rests on the
       // output's link count instead of naming the pair. It is a qz::ToolError, hence the false,
       // where the case above expects a qz::UsageError.
       r.ReadsFrames("input", Pattern(at("in.####.png")), {1, 3}, {1, 3});
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 3});
     },
     "@o.0001.png: has 2 hard links; replacing it would cut them", false},
    {"InputInTheFarmsLogs",
     [](const At& at) {
       fs::create_directories(at("work/logs"));
       Touch(at("work/logs/in.0001.png"));
     },
     [](FileRoles& r, const At& at) {
       r.ReadsFrames("input", Pattern(at("work/logs/in.####.png")), {1, 2}, {1, 2});
       r.WritesFrames("output", Pattern(at("o.####.png")), {1, 2});
       r.WritesIn("the farm's logs", at("work/logs"));
     },
     "@work/logs/in.0001.png (frame 1's input) lies in @work/logs (the farm's logs)"},
    {"ScriptIntoAFolderWritten", [](const At&) {},
     [](FileRoles& r, const At& at) {
       // The status folder is never created, so lying in it is judged from the path.
       r.Writes("the farm's script", at("work/status/farm.sh"));
       r.WritesIn("the farm's task statuses", at("work/status"));
     },
     "@work/status/farm.sh (the farm's script) lies in @work/status"},
    {"HistogramPartOntoItsInput", [](const At&) {},
     [](FileRoles& r, const At& at) {
       r.ReadsFrames("input", Pattern(at("in.#.png")), {1, 3}, {1, 3});
       r.Writes("the histogram part", at("in.2.png"));
     },
     "@in.2.png: is both frame 2's input and the histogram part"},
    {"PartsReadTwiceAndDistinctFiles",
     [](const At& at) {
       Touch(at("part.json"));
       Touch(at("in.0001.png"));
     },
     [](FileRoles& r, const At& at) {
       // A file may be read twice, as only writes can clash. Missing files are accepted too:
       // effect.so and all input frames but the first are not there.
       r.Reads("a --histograms part", at("part.json"));
       r.Reads("a --histograms part", at("part.json"));
       r.Reads("the --plugin module", at("effect.so"));
       r.ReadsFrames("input", Pattern(at("in.####.png")), {1, 100}, {1, 100});
       r.WritesFrames("output", Pattern(at("out.####.png")), {1, 100});
       r.Writes("the --report file", at("r.json"));
       r.WritesIn("the farm's logs", at("work/logs"));
     },
     nullptr},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RolesCase;
// without it a failure would print the struct's raw bytes.
void PrintTo(const RolesCase& c, std::ostream* os) { *os << c.name; }

class FileRolesTest : public TestFolder, public ::testing::WithParamInterface<RolesCase> {};

TEST_P(FileRolesTest, RefusesAnyFileWrittenThatIsAnotherFile) {
  const RolesCase& c = GetParam();
  const At at = [this](const std::string& name) { return Path(name); };
  c.make(at);
  FileRoles roles;
  c.roles(roles, at);
  // Building a std::string from a null pointer is undefined, so an accepted case gets an empty
  // text instead.
  std::string expected = c.refusal ? c.refusal : "";
  // A refusal may name two paths, so the search repeats until no "@" is left: "@in.png" becomes
  // the folder, a slash and in.png.
  for (size_t i; (i = expected.find('@')) != std::string::npos;)
    expected.replace(i, 1, dir_.string() + "/");
  try {
    EXPECT_TRUE(roles.Check());
    // Reached only when Check did not throw, so a case that expects a refusal fails here.
    EXPECT_EQ(c.refusal, nullptr) << "accepted";
  } catch (const qz::UsageError& e) {
    // The type thrown is checked as well as the text: a case marked usage = false fails here, and
    // so does one that should have been accepted.
    EXPECT_TRUE(c.refusal && c.usage) << e.what();
    // A substring is enough, which lets some refusals in the table stop before the end of the
    // message.
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  } catch (const qz::ToolError& e) {
    EXPECT_TRUE(c.refusal && !c.usage) << e.what();
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FileRolesTest, ::testing::ValuesIn(kRolesCases), CaseName());

}  // namespace
