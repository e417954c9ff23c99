// SPDX-License-Identifier: GPL-2.0-or-later
// The contract between the tool and qz-threshold-oiio.so, the module that reads and writes every
// format the built-in codecs do not, through OpenImageIO, so that only files needing it load it.
#pragma once

#include <string>

#include "Codec.h"

namespace qz::io {

inline constexpr char kOiioModuleFileName[] = "qz-threshold-oiio.so";
inline constexpr char kOiioModuleEntryName[] = "QzOiioModuleEntries";
// The Debian package that installs the module, for the message that asks for it.
inline constexpr char kOiioPackageName[] = "qz-threshold-oiio";

struct OiioModuleEntries {
  const Codec* codec = nullptr;  // reads what OpenImageIO reads; writes what `writes` accepts
  // Whether OpenImageIO writes files named like `path` (by extension); else `why` says why not.
  bool (*writes)(const std::string& path, std::string& why) = nullptr;
};

// The module's one export, found by kOiioModuleEntryName.
using OiioModuleEntriesFn = OiioModuleEntries (*)();

}  // namespace qz::io
