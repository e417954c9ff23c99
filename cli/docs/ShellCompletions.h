// SPDX-License-Identifier: GPL-2.0-or-later
// The completions of qz-threshold for bash, zsh and fish, written from its commands'
// definitions: commands, flags and the fixed words of a flag's value, files and folders where a
// flag or a positional takes them. Each is loaded from the folder its shell reads them from.
#pragma once

#include <string>

#include "CommandDoc.h"

namespace qz::cli {

std::string BashCompletion(const CommandDoc& tool);  // share/bash-completion/completions/
std::string ZshCompletion(const CommandDoc& tool);   // share/zsh/vendor-completions/, #compdef
std::string FishCompletion(const CommandDoc& tool);  // share/fish/vendor_completions.d/

}  // namespace qz::cli
