// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold histogram's flags as given, and their conversion to its request.
#pragma once

#include <string>

#include "../commands/HistogramCommand.h"

namespace qz::cli {

struct HistogramArguments {
  HistogramRequest request;
  std::string frames, chunk;
};

// The histogram request of the flags given. Throws UsageError naming the flag at fault.
HistogramRequest HistogramRequestOf(HistogramArguments& args);

}  // namespace qz::cli
