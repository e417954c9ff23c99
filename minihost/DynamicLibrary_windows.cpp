// Library loading on Windows: LoadLibrary and friends, and the PiPL from the module's resources.
#include <windows.h>

#include "DynamicLibrary.h"
#include "Module.h"

namespace minihost {

// A failure's reason sits in the thread's last-error code, so LastLoadError must run before
// another Windows call replaces it.
void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string LastLoadError() {
  char text[512] = {};
  const DWORD code = GetLastError();
  // IGNORE_INSERTS leaves placeholders such as %1 as text, since no arguments are passed for them.
  // System messages end in a line break, which the loop below strips.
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
  // "C:\tools\host.exe" gives "C:\tools\". With no separator, npos + 1 wraps to 0 and the result
  // is empty.
  return exe.substr(0, exe.find_last_of("\\/") + 1);
}

std::vector<uint8_t> ReadPiplResource(void* library, const std::string& module_path) {
  const auto module = static_cast<HMODULE>(library);
  // Each step runs only if the one before succeeded, so a failure anywhere leaves data null and
  // reaches the single throw.
  HRSRC info = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000),
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  HGLOBAL resource = info != nullptr ? LoadResource(module, info) : nullptr;
  const void* data = resource != nullptr ? LockResource(resource) : nullptr;
  if (data == nullptr)
    throw ModuleError(module_path + ": has no PiPL resource (PIPL 16000, language 1033)");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes belong to the loaded module, so they are copied out and stay usable after
  // CloseLibrary. The length comes from SizeofResource because the data has no end mark.
  return {bytes, bytes + SizeofResource(module, info)};
}

std::string PiplFileOf(const std::string&) { return ""; }

std::string ModuleFileName(const std::string& stem) { return stem + ".aex"; }

}  // namespace minihost
