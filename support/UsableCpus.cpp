// SPDX-License-Identifier: GPL-2.0-or-later
// The platform-neutral part of UsableCpus: reading the limits' texts and combining them.
#include <algorithm>
#include <charconv>
#include <climits>

#include "UsableCpus.h"

namespace qz::support {

namespace {

// Whole CPUs of a quota over a period, rounded up, so that 1.5 CPUs of quota keep 2 threads.
int CpusOfShare(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>(INT_MAX, (quota + period - 1) / period));
}

bool ParseCount(std::string_view text, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace

int CpusOfCgroupMax(std::string_view cpu_max) {
  cpu_max = Trimmed(cpu_max);
  const size_t space = cpu_max.find(' ');
  long long quota = 0, period = 0;
  if (space == std::string_view::npos || !ParseCount(cpu_max.substr(0, space), quota) ||
      !ParseCount(Trimmed(cpu_max.substr(space + 1)), period))
    return 0;  // "max PERIOD", or a text this reader does not know: no limit
  return CpusOfShare(quota, period);
}

int CpusOfCfsQuota(long long quota, long long period) { return CpusOfShare(quota, period); }

int CpusOfSlurmValue(const char* value) {
  long long count = 0;
  if (value == nullptr || !ParseCount(Trimmed(value), count) || count <= 0) return 0;
  return static_cast<int>(std::min<long long>(INT_MAX, count));
}

int FewestCpus(std::initializer_list<int> limits) {
  int fewest = INT_MAX;
  for (const int limit : limits)
    if (limit > 0) fewest = std::min(fewest, limit);
  return fewest == INT_MAX ? 1 : fewest;
}

}  // namespace qz::support
