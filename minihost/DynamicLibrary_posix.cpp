// Library loading on Linux: dlopen and friends.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DynamicLibrary.h"
#include "Module.h"

namespace minihost {

// RTLD_NOW resolves every symbol here, so a module with a missing dependency fails at opening
// instead of at its first call. RTLD_LOCAL keeps its symbols out of the lookup of modules loaded
// later.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string LastLoadError() {
  // dlerror clears the text it returns, so a second call after the same failure gives "unknown
  // error".
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length;
  // failure is -1.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  const std::string exe(path, static_cast<size_t>(length));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

std::string PiplFileOf(const std::string& module_path) {
  // A dot counts only after the last slash: "out/QZThreshold.so" gives "out/QZThreshold.pipl", but
  // "build.d/QZThreshold" keeps its folder and gives "build.d/QZThreshold.pipl".
  const size_t dot = module_path.find_last_of('.');
  const size_t slash = module_path.find_last_of('/');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash)
          ? module_path.substr(0, dot)
          : module_path;
  return stem + ".pipl";
}

std::vector<uint8_t> ReadPiplResource(void*, const std::string& module_path) {
  const std::string path = PiplFileOf(module_path);
  // Only a regular file, as for the module itself: a FIFO would block the read.
  std::error_code error;
  std::ifstream file;
  // The error_code overload returns false for a missing path instead of throwing, so that case
  // ends in the ModuleError below.
  if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
  if (!file.is_open()) throw ModuleError(path + ": cannot read the module's PiPL");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ModuleFileName(const std::string& stem) { return stem + ".so"; }

}  // namespace minihost
