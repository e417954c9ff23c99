// The battery in its running order, and what each check reports.
#include "Validator.h"

#include <chrono>
#include <iterator>
#include <regex>

#include "Check.h"

namespace validator {

namespace {

struct Entry {
  const char* name;
  CheckFunction run;
};

constexpr Entry kChecks[] = {
    {"registration", RegistrationAgrees},
    {"unknown-commands", UnknownCommands},
    {"command-order", CommandOrder},
    {"parameters", ParameterDefinitions},
    {"host-call-faults", HostCallFaults},
    {"missing-suites", MissingSuites},
    {"geometry", Geometry},
    {"classic-equals-smart", ClassicEqualsSmart},
    {"float-specials", FloatSpecials},
    {"parameter-fuzz", ParameterFuzz},
    {"time", SequenceTimes},
    {"pre-render", PreRender},
    {"multi-frame", MultiFrame},
    {"soak", Soak},
};

constexpr size_t kFaultsShown = 5;

}  // namespace

minihost::Host& Check::NewHost(minihost::HostOptions options) {
  hosts_.push_back(std::make_unique<minihost::Host>(module_.main_entry(), std::move(options)));
  minihost::Host& host = *hosts_.back();
  const PF_Err err = host.Setup();
  Expect(err == PF_Err_NONE, "setup returned " + std::to_string(err));
  return host;
}

bool Check::Expect(bool ok, const std::string& fault) {
  if (ok) return true;
  if (faults_++ < static_cast<long>(kFaultsShown)) first_faults_.push_back(fault);
  return false;
}

void Check::Count(const std::string& what, long n) {
  for (auto& [name, count] : counts_)
    if (name == what) {
      count += n;
      return;
    }
  counts_.emplace_back(what, n);
}

void Check::ExpectNoViolations(minihost::Host& host, const std::string& where) {
  for (const minihost::Violation& v : host.TakeViolations())
    Expect(false, where + ": " + v.ToString());
}

std::string Check::Detail() const {
  std::string text;
  for (const auto& [name, count] : counts_)
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  for (const std::string& fault : first_faults_) text += "\n    " + fault;
  if (faults_ > static_cast<long>(kFaultsShown))
    text += "\n    ... " + std::to_string(faults_ - static_cast<long>(kFaultsShown)) + " more";
  return text;
}

std::vector<std::string> CheckNames() {
  std::vector<std::string> names;
  for (const Entry& entry : kChecks) names.push_back(entry.name);
  return names;
}

std::vector<CheckResult> Validate(const Options& options,
                                  const std::function<void(const CheckResult&)>& report) {
  const std::regex only(options.only.empty() ? std::string(".*") : options.only);
  std::vector<CheckResult> results;
  std::unique_ptr<minihost::Module> module;
  try {
    module = std::make_unique<minihost::Module>(options.plugin);
  } catch (const minihost::ModuleError& e) {
    results.push_back({"load", false, e.what()});
    report(results.back());
    return results;
  }
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    if (!std::regex_search(kChecks[i].name, only)) continue;
    const auto start = std::chrono::steady_clock::now();
    // Each check draws from its own stream, so that --only replays a check as it ran in full.
    Check check(*module, options.seed + static_cast<uint32_t>(i) * 0x9E3779B9u);
    try {
      kChecks[i].run(check);
    } catch (const std::exception& e) {
      check.Expect(false, std::string("stopped: ") + e.what());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    results.push_back({kChecks[i].name, check.passed(), check.Detail(), took.count()});
    report(results.back());
  }
  return results;
}

}  // namespace validator
