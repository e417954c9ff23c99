// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the working set and the handle count of the process.
#include <windows.h>
#include <psapi.h>

#include "ProcessResources.h"

namespace qz::validator {

ProcessResources CurrentResources() {
  ProcessResources r;
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    r.resident_bytes = counters.WorkingSetSize;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) r.handles = handles;
  return r;
}

}  // namespace qz::validator
