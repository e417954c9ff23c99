// SPDX-License-Identifier: GPL-2.0-or-later
// Library loading on Linux: dlopen and friends.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "DynamicLibrary.h"

namespace qz::support {

// Opens, searches and closes libraries through opaque dlfcn handles; RTLD_NOW makes an unresolved
// symbol fail the open, not a later call.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string LastLoadError() {
  // dlerror clears the error it returns, so asking twice in a row gives "unknown error".
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  // readlink adds no terminating zero, hence the explicit length.
  const std::string exe(path, static_cast<size_t>(length));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

}  // namespace qz::support
