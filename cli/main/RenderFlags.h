// qz-threshold render's flags, which farm slurm gives to every task's render as well.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "../commands/RenderCommand.h"

namespace qz::cli {

// The flags as given; those that are parsed further are kept as text until RenderRequestOf.
struct RenderArguments {
  RenderRequest request;
  std::string threshold = "0.5", blend = "0", frames, chunk, auto_over;
};

// Every flag of render but --chunk and --histograms, which split a sequence among tasks.
void AddRenderFlags(CLI::App& render, RenderArguments& args);

// The render request of the flags given, with every rule between them checked. Throws
// UsageError naming the flag at fault.
RenderRequest RenderRequestOf(RenderArguments& args);

}  // namespace qz::cli
