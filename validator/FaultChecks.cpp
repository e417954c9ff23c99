// SPDX-License-Identifier: GPL-2.0-or-later
// The host failing: every host call of every command failed in turn, and each suite missing in
// turn. The command must give its documented result, leave the suite ledger balanced and never
// crash.
#include "../minihost/CommandName.h"
#include "Check.h"
#include "FaultExpectations.h"

namespace qz::validator {

namespace {

using minihost::RenderPath;

// Runs commands of the module once without faults to record their host calls, then repeats them
// with one call made to fail at a time and compares the result with ExpectedResultOfFailedCall.
// Setup and about commands get a new host for each run, while the renders share one. A second
// check withholds whole suites instead of failing single calls, and last offers no basic suite at
// all. Results and host violations are checked here, not pixels. The injected value, 32343,
// differs from success and from 516, so an error passed on can be told from one the effect chooses
// itself.
constexpr PF_Err kInjected = 0x7E57;

// The search backwards starts at position 0, so it can match nowhere but at the start and does not
// scan the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// `n` counts from 1, as the fault's call number does; the call's text is entry n - 1 of the
// record.
std::string Where(PF_Cmd cmd, size_t n, const std::string& call) {
  return std::string(minihost::CommandName(cmd)) + " call " + std::to_string(n) + " (" + call + ")";
}

// The setup and about commands, each on a host that has seen only the commands before it.
void SetupFaults(Check& check) {
  for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_ABOUT}) {
    const auto send = [&](const minihost::Fault& fault, minihost::CommandRecord* record) {
      // A new host for each send keeps one failed call from affecting the next run, so call n is
      // the one the clean run recorded as n.
      minihost::Host host(check.module().main_entry());
      PF_OutData out{};
      if (cmd != PF_Cmd_GLOBAL_SETUP) host.Send({.cmd = PF_Cmd_GLOBAL_SETUP, .out_data = &out});
      PF_OutData command_out{};
      const PF_Err err =
          host.Send({.cmd = cmd, .out_data = &command_out, .fault = fault, .record = record});
      check.ExpectNoViolations(host, Where(cmd, size_t(fault.call), "failed"));
      return err;
    };
    minihost::CommandRecord clean;
    check.Expect(send({}, &clean) == PF_Err_NONE,
                 std::string(minihost::CommandName(cmd)) + " failed");
    // The clean run's record sets how many faulty runs follow: with three recorded calls n is 1, 2
    // and 3, and the expectations come from calls[0], calls[1] and calls[2].
    for (size_t n = 1; n <= clean.calls.size(); ++n) {
      const PF_Err err = send({cmd, static_cast<int>(n), kInjected}, nullptr);
      const PF_Err expected = ExpectedResultOfFailedCall(clean.calls[n - 1], kInjected);
      check.Expect(err == expected, Where(cmd, n, clean.calls[n - 1]) + " gave " +
                                        std::to_string(err) + ", expected " +
                                        std::to_string(expected));
      check.Count("host calls failed");
    }
  }
}

// One host serves all the renders, so a failure that left something behind could also show in the
// renders after it.
void RenderFaults(Check& check) {
  minihost::Host& host = check.NewHost();
  for (PF_PixelFormat format : minihost::kPixelFormats)
    for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart})
      for (PF_Fixed blend : {0, 0x8000, 0x10000}) {
        // The parameters stay the same from the clean render to its faulty repeats, since the
        // numbering of the calls must not shift between them. Blends of 0, 0x8000 and 0x10000 are
        // none, half and full in 16.16 fixed point, so calls that depend on the blend are recorded
        // too.
        host.SetParam(2, A_long(check.Random() % 4 + 1));
        host.SetParam(4, blend);
        minihost::World in(format, 9, 5), out(format, 9, 5);
        std::vector<minihost::CommandRecord> clean;
        check.Expect(host.RenderFrame(path, {}, in, out, {}, &clean) == PF_Err_NONE,
                     "a render without faults failed");
        // Calls are numbered from 1 within each recorded command, so a fault has to name the
        // command as well as the call.
        for (const minihost::CommandRecord& command : clean)
          for (size_t n = 1; n <= command.calls.size(); ++n) {
            const std::string& call = command.calls[n - 1];
            const std::string where = Where(command.command, n, call) + " " +
                                      minihost::RenderPathName(path) + " " +
                                      PF_PixelFormatName(format);
            const PF_Err err = host.RenderFrame(
                path, {}, in, out, {command.command, static_cast<int>(n), kInjected});
            const PF_Err expected = ExpectedResultOfFailedCall(call, kInjected);
            check.Expect(err == expected, where + " gave " + std::to_string(err) +
                                              ", expected " + std::to_string(expected));
            check.ExpectNoViolations(host, where);
            check.Count("host calls failed");
          }
      }
}

// The iterate suite each format renders with.
const char* IterateSuiteOf(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB32   ? kPFIterate8Suite
         : format == PF_PixelFormat_ARGB64 ? kPFIterate16Suite
                                           : kPFIterateFloatSuite;
}

}  // namespace

// Matching is by the start of the text and minds case, hence the two spellings of the iterate
// suites. An acquisition begins with "AcquireSuite", so it cannot match "iterate" in the first
// list. "AcquireSuite PF World Suite v2" matches neither group and gives PF_Err_NONE. When the
// effect starts to examine another call, that call must be added here, or its failure is still
// expected to leave the command successful.
PF_Err ExpectedResultOfFailedCall(const std::string& call, PF_Err injected) {
  for (const char* examined :
       {"add_param", "copy", "blend", "iterate", "checkout_layer", "checkout_output"})
    if (StartsWith(call, examined)) return injected;
  if (StartsWith(call, "AcquireSuite PF Iterate8") || StartsWith(call, "AcquireSuite PF iterate") ||
      call == "PF_GetPixelFormat")
    return PF_Err_BAD_CALLBACK_PARAM;
  return PF_Err_NONE;
}

void HostCallFaults(Check& check) {
  SetupFaults(check);
  RenderFaults(check);
}

void MissingSuites(Check& check) {
  for (const char* suite :
       {kPFWorldSuite, kPFIterate8Suite, kPFIterate16Suite, kPFIterateFloatSuite}) {
    minihost::Host& host = check.NewHost({.unavailable_suites = {suite}});
    for (PF_PixelFormat format : minihost::kPixelFormats)
      for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        minihost::World in(format, 6, 4), out(format, 6, 4);
        // Without the world suite a world's format is read from its flags: a float world,
        // which has no flag, is then rendered as 8-bit and the 8-bit suite is used.
        const PF_PixelFormat rendered_as = std::string(suite) == kPFWorldSuite
                                               ? PF_PixelFormat(PF_PixelFormat_ARGB32)
                                               : format;
        // Without the 16-bit iterate suite, for example, ARGB64 must give 516 while the other
        // formats still render. The world suite is not an iterate suite, so without it success is
        // expected at every depth.
        const PF_Err expected = std::string(suite) == IterateSuiteOf(rendered_as)
                                    ? PF_Err_BAD_CALLBACK_PARAM
                                    : PF_Err_NONE;
        const PF_Err err = host.RenderFrame(path, {}, in, out);
        const std::string where = std::string("without ") + suite + ", " +
                                  minihost::RenderPathName(path) + " " + PF_PixelFormatName(format);
        check.Expect(err == expected, where + " gave " + std::to_string(err) + ", expected " +
                                          std::to_string(expected));
        check.ExpectNoViolations(host, where);
        check.Count("renders");
      }
  }
  // Constructed directly because NewHost would also set up the parameters and record a failed
  // setup as a fault, and here the failure is what is wanted.
  minihost::Host host(check.module().main_entry(), {.null_basic_suite = true});
  minihost::World in(PF_PixelFormat_ARGB32, 6, 4), out(PF_PixelFormat_ARGB32, 6, 4);
  for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
    const PF_Err err = host.RenderFrame(path, {}, in, out);
    check.Expect(err == PF_Err_BAD_CALLBACK_PARAM,
                 std::string("with no basic suite, ") + minihost::RenderPathName(path) +
                     " gave " + std::to_string(err) + ", expected 516");
    check.ExpectNoViolations(host, "with no basic suite");
    check.Count("renders");
  }
}

}  // namespace qz::validator
