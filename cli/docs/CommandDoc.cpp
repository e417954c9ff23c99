// SPDX-License-Identifier: GPL-2.0-or-later
// A command's name from its words.
#include "CommandDoc.h"

namespace qz::cli {

std::string CommandDoc::Name(const std::string& separator) const {
  std::string name;
  for (const std::string& word : words) name += (name.empty() ? "" : separator) + word;
  return name;
}

}  // namespace qz::cli
