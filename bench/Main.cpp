// SPDX-License-Identifier: GPL-2.0-or-later
// qz_bench: runs the benchmarks, then prints one table of how close each is to its floor:
// kernels over the per-pixel call floor of their depth, the effect core's row kernels over a
// memcpy of the same frame, whole frames over memcpy on as many threads, frames through the
// OpenFX plug-in over the same frames through the module in the minihost, and the tool's frames
// per second over its rate with one job, and PNG's unfiltering over a copy of the same rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// A run's name without the "/real_time" that wall-clock benchmarks carry.
std::string ShortName(std::string name) {
  if (const size_t at = name.find("/real_time"); at != std::string::npos) name.erase(at, 10);
  return name;
}

// Keeps every benchmark's rate (items per second, the median when repeated) by name, and
// reports as the console does.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // One run, or the median of repetitions.
      const bool kept = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      const auto items = run.counters.find("items_per_second");
      if (kept && !run.error_occurred && items != run.counters.end())
        rates[ShortName(run.run_name.str())] = items->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintRatios(const std::map<std::string, double>& rates) {
  const auto rate = [&](const std::string& name) {
    const auto it = rates.find(name);
    return it == rates.end() ? 0.0 : it->second;
  };
  std::printf("\n%-40s %14s %14s %8s\n", "benchmark", "rate", "floor rate", "ratio");
  const auto row = [](const std::string& name, double value, double floor, const char* unit) {
    if (value <= 0 || floor <= 0) return;
    std::printf("%-40s %11.1f %s %11.1f %s %7.2fx\n", name.c_str(), value / 1e6, unit,
                floor / 1e6, unit, floor / value);
  };
  for (const auto& [name, value] : rates) {
    if (name.rfind("kernel/", 0) == 0) {
      const std::string depth = name.substr(7, name.find('/', 7) - 7);
      row(name + " / call floor", value, rate("call-floor/" + depth), "Mpx/s");
    } else if (name.rfind("row/", 0) == 0) {
      const std::string depth = name.substr(4, name.find('/', 4) - 4);
      row(name + " / memcpy", value, rate("memory-floor/" + depth), "Mpx/s");
    } else if (name.rfind("frame/", 0) == 0) {
      row(name + " / memcpy", value, rate("memcpy-split/" + name.substr(6)), "Mpx/s");
    } else if (name.rfind("unfilter/", 0) == 0) {
      row(name + " / row copy", value, rate("unfilter-floor/copy"), "MB/s");
    } else if (name.rfind("ofx-frame/", 0) == 0) {
      row(name + " / minihost", value, rate("frame/" + name.substr(10)), "Mpx/s");
    }
  }
  for (const auto& [name, value] : rates)
    if (name.rfind("cli/", 0) == 0 && value > 0) {
      const double one_job = rate(name.substr(0, name.rfind(':') + 1) + "1");
      std::printf("%-40s %11.2f fps  %9.2f x one job\n", name.c_str(), value,
                  one_job > 0 ? value / one_job : 0.0);
    }
  std::printf("\nratio: the floor's rate over the benchmark's, i.e. its time over the floor's\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter.rates);
  return 0;
}
