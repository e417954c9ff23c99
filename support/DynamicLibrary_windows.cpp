// SPDX-License-Identifier: GPL-2.0-or-later
// Library loading on Windows: LoadLibrary and friends.
#include <windows.h>

#include "DynamicLibrary.h"

namespace qz::support {

// Carries the module handle as a void pointer and turns the calling thread's last error code into
// text, so LastLoadError has to run before another Windows call replaces that code.
void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string LastLoadError() {
  char text[512] = {};
  const DWORD code = GetLastError();
  // Zero means no text was produced, as for a code the system has no message for.
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text, sizeof text, nullptr) == 0)
    return "error " + std::to_string(code);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

std::string ExecutableDirectory() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string exe(path, length);
  // In C:\qz\tool.exe the last separator is at index 5, so the first 6 characters, C:\qz\, are
  // kept.
  return exe.substr(0, exe.find_last_of("\\/") + 1);
}

}  // namespace qz::support
