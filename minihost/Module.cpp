// Opening a plug-in module and resolving its command entry point.
#include "Module.h"

#include "DynamicLibrary.h"

namespace minihost {

Module::Module(const std::string& path) : path_(path) {
  library_ = OpenLibrary(path);
  if (library_ == nullptr)
    throw ModuleError(path + ": not a loadable module: " + LastLoadError());
  main_entry_ = reinterpret_cast<PF_MainEntryFunc>(FindSymbol(library_, "MainEntry"));
  if (main_entry_ == nullptr) {
    CloseLibrary(library_);
    throw ModuleError(path + ": not an effect plug-in: it exports no MainEntry");
  }
}

Module::~Module() { CloseLibrary(library_); }

void* Module::Symbol(const char* name) const { return FindSymbol(library_, name); }

std::string Module::DefaultPath() { return ExecutableDirectory() + ModuleFileName("QZThreshold"); }

}  // namespace minihost
