// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold render's flags as given, and their conversion to the render's request; farm
// slurm converts its render flags with it too.
#pragma once

#include <string>

#include "../commands/RenderCommand.h"

namespace qz::cli {

// The flags as parsed; those that are read further are kept as text for RenderRequestOf.
struct RenderArguments {
  RenderRequest request;
  std::string threshold = "0.5", blend = "0", frames, chunk, auto_over;
};

// The render request of the flags given, with every rule between them checked. Throws
// UsageError naming the flag at fault.
RenderRequest RenderRequestOf(RenderArguments& args);

}  // namespace qz::cli
