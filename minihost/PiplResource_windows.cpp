// SPDX-License-Identifier: GPL-2.0-or-later
// The PiPL on Windows: resource "PIPL" 16000 of the module, in language 1033.
#include <windows.h>

#include "Module.h"
#include "PiplResource.h"

namespace qz::minihost {

// Finds the resource in the loaded module and copies its bytes into a vector, so the result does
// not depend on the module staying loaded. Each step passes a null on to the next, and a single
// check then turns a failure at any step into a ModuleError.
std::vector<uint8_t> ReadPiplResource(void* library, const std::string& module_path) {
  const auto module = static_cast<HMODULE>(library);
  HRSRC info = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000),
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  HGLOBAL resource = info != nullptr ? LoadResource(module, info) : nullptr;
  const void* data = resource != nullptr ? LockResource(resource) : nullptr;
  if (data == nullptr)
    throw ModuleError(module_path + ": has no PiPL resource (PIPL 16000, language 1033)");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The size comes from the resource's directory entry, as the locked pointer carries none.
  return {bytes, bytes + SizeofResource(module, info)};
}

std::string PiplFileOf(const std::string&) { return ""; }

std::string ModuleFileName(const std::string& stem) { return stem + ".aex"; }

}  // namespace qz::minihost
