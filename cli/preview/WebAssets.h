// SPDX-License-Identifier: GPL-2.0-or-later
// The page's files (cli/preview/web), compiled into the tool at build time: the preview serves
// them from memory by exact name, so that no request path ever reaches the file system.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qz::cli {

struct WebAsset {
  const char* name;  // the file's name in web/, such as "preview.js"
  const unsigned char* data;
  size_t size;
  std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Every file of web/, in the generated source.
std::span<const WebAsset> WebAssets();

}  // namespace qz::cli
