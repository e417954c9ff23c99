// SPDX-License-Identifier: GPL-2.0-or-later
// The battery in its running order, and what each check reports.
#include "Validator.h"

#include <chrono>
#include <iterator>
#include <regex>

#include "Check.h"

namespace qz::validator {

namespace {

// The name is both what the selection pattern is matched against and what the result is reported
// under.
struct Entry {
  const char* name;
  const char* description;
  CheckFunction run;
};

// A row's position also feeds its check's random seed, so inserting or moving a row changes the
// random data of the rows that shift.
constexpr Entry kChecks[] = {
    {"registration",
     "registration, PiPL, global setup and about text agree, on the host's API and PiPL versions",
     RegistrationAgrees},
    {"unknown-commands", "commands the effect does not handle change no record", UnknownCommands},
    {"command-order", "commands sent in orders a host may use", CommandOrder},
    {"parameters", "each parameter's definition, field by field", ParameterDefinitions},
    {"host-call-faults", "every host call of every command failed in turn", HostCallFaults},
    {"missing-suites", "each suite the host offers missing in turn", MissingSuites},
    {"geometry", "odd sizes, padded rows, offset extents and guard bands against a model",
     Geometry},
    {"classic-equals-smart", "the classic and the smart render give the same frame",
     ClassicEqualsSmart},
    {"float-specials", "NaN, infinities and denormals in every channel", FloatSpecials},
    {"parameter-fuzz", "random and out-of-range parameter values at every depth", ParameterFuzz},
    {"time", "each frame of a sequence rendered at its own time", SequenceTimes},
    {"pre-render", "the smart pre-render's request and result rectangles", PreRender},
    {"multi-frame", "frames rendered at once on many threads equal one thread's", MultiFrame},
    {"soak", "thousands of renders grow neither memory nor handles", Soak},
};

constexpr size_t kFaultsShown = 5;

}  // namespace

// Hosts are held by pointer, so a returned reference stays valid when a later call grows the list.
// A failed setup is recorded as a fault, but the host is still returned.
minihost::Host& Check::NewHost(minihost::HostOptions options) {
  hosts_.push_back(std::make_unique<minihost::Host>(module_.main_entry(), std::move(options)));
  minihost::Host& host = *hosts_.back();
  const PF_Err err = host.Setup();
  Expect(err == PF_Err_NONE, "setup returned " + std::to_string(err));
  return host;
}

// Hands the condition back so that a caller can stop where going on makes no sense.
bool Check::Expect(bool ok, const std::string& fault) {
  if (ok) return true;
  // The count rises for each fault, but just the first five texts are kept; a sixth is only
  // counted.
  if (faults_++ < static_cast<long>(kFaultsShown)) first_faults_.push_back(fault);
  return false;
}

void Check::Count(const std::string& what, long n) {
  // A linear search keeps the counters in order of first use, which is the order Detail prints
  // them in.
  for (auto& [name, count] : counts_)
    if (name == what) {
      count += n;
      return;
    }
  counts_.emplace_back(what, n);
}

void Check::Skip(std::string reason) {
  // The first reason wins; later ones are dropped.
  if (skipped_.empty()) skipped_ = std::move(reason);
}

// Sets up a host of its own to read the flags from global setup, so a setup failure here is a
// fault of the check. On false the skip reason is already stored and the caller should return.
bool Check::Declares(A_long flag, const std::string& what) {
  if (NewHost().global_setup_out().out_flags2 & flag) return true;
  Skip("the module does not declare " + what);
  return false;
}

// Each violation becomes a fault of its own, so one call can use up several of the shown texts.
void Check::ExpectNoViolations(minihost::Host& host, const std::string& where) {
  for (const minihost::Violation& v : host.TakeViolations())
    Expect(false, where + ": " + v.ToString());
}

// Counters come first on one line, then a line per kept fault. With seven faults, five are shown
// and the last line says 2 more.
std::string Check::Detail() const {
  std::string text;
  for (const auto& [name, count] : counts_)
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  for (const std::string& fault : first_faults_) text += "\n    " + fault;
  if (faults_ > static_cast<long>(kFaultsShown))
    text += "\n    ... " + std::to_string(faults_ - static_cast<long>(kFaultsShown)) + " more";
  return text;
}

// Lists the checks from the table alone, without loading a module.
std::vector<CheckInfo> Checks() {
  std::vector<CheckInfo> checks;
  for (const Entry& entry : kChecks) checks.push_back({entry.name, entry.description});
  return checks;
}

std::vector<CheckResult> Validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& report) {
  // The pattern may match any part of a name, so "parameter" selects both parameters and
  // parameter-fuzz. A malformed pattern throws out of this function before anything is loaded.
  const std::regex only(options.only.empty() ? std::string(".*") : options.only);
  std::vector<CheckResult> results;
  // Declared outside the loop so that it outlives each Check, whose hosts are built on its entry
  // point.
  std::unique_ptr<minihost::Module> module;
  try {
    module = std::make_unique<minihost::Module>(options.plugin);
  } catch (const minihost::ModuleError& e) {
    // A module that does not load yields this single failed result, and no check runs.
    results.push_back({"load", false, false, e.what()});
    report(results.back());
    return results;
  }
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    if (!std::regex_search(kChecks[i].name, only)) continue;
    const auto start = std::chrono::steady_clock::now();
    // Each check draws from its own stream, so that --only replays a check as it ran in full.
    Check check(*module, options.seed + static_cast<uint32_t>(i) * 0x9E3779B9u);
    // An exception ends just this check, as a fault; the next one starts with a fresh Check.
    try {
      kChecks[i].run(check);
    } catch (const std::exception& e) {
      check.Expect(false, std::string("stopped: ") + e.what());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // A check that recorded a fault before skipping is reported as failed, with its details, not
    // as skipped.
    const bool skipped = check.passed() && check.skipped();
    results.push_back({kChecks[i].name, check.passed(), skipped,
                       skipped ? check.skip_reason() : check.Detail(), took.count()});
    // Reported as soon as the check ends, so progress shows before the whole battery is done.
    report(results.back());
  }
  return results;
}

}  // namespace qz::validator
