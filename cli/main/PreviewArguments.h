// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold preview's flags as given, and their conversion to the files it previews.
#pragma once

#include <string>

#include "../preview/PreviewSettings.h"

namespace qz::cli {

struct PreviewArguments {
  std::string input, frames, plugin;
  bool plugin_given = false;  // whether the user chose the module
  int port = 0;
  bool open = false;  // --open: the page opened in the browser
};

// The files of the flags given: a pattern needs --frames and --frames a pattern. Throws
// UsageError naming the flag at fault.
PreviewFiles PreviewFilesOf(const PreviewArguments& args);

}  // namespace qz::cli
