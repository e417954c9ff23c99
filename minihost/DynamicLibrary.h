// Loading a module by path: the three platform calls the minihost needs, and where the running
// program lives. The platform difference stays in DynamicLibrary_<platform>.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace minihost {

// The opened library, or null (then LastLoadError says why).
void* OpenLibrary(const std::string& path);
// The exported symbol `name`, or null.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// The platform's text for the last failed open or lookup.
std::string LastLoadError();
// The folder of the running executable, ending in a separator.
std::string ExecutableDirectory();
// The module's PiPL resource: on Windows resource "PIPL" 16000 in language 1033 of the library;
// on Linux, where modules carry no resources, the .pipl file beside the module. Throws
// ModuleError naming the file when there is none.
std::vector<uint8_t> ReadPiplResource(void* library, const std::string& module_path);
// The file beside the module that holds its PiPL on Linux; empty on Windows, where the module
// holds it.
std::string PiplFileOf(const std::string& module_path);
// The module's file name on this platform: "QZThreshold.so" or "QZThreshold.aex".
std::string ModuleFileName(const std::string& stem);

}  // namespace minihost
