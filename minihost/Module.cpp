// Opening a plug-in module and resolving its command entry point.
#include "Module.h"

#include "DynamicLibrary.h"

namespace minihost {

Module::Module(const std::string& path) : path_(path) {
  library_ = OpenLibrary(path);
  if (library_ == nullptr)
    throw ModuleError(path + ": not a loadable module: " + LastLoadError());
  main_entry_ = reinterpret_cast<PF_MainEntryFunc>(FindSymbol(library_, "MainEntry"));
  registration_entry_ = reinterpret_cast<PF_PluginDataEntryFunc2>(
      FindSymbol(library_, "PluginDataEntryFunction2"));
  const char* missing = main_entry_ == nullptr           ? "MainEntry"
                        : registration_entry_ == nullptr ? "PluginDataEntryFunction2"
                                                         : nullptr;
  if (missing != nullptr) {
    CloseLibrary(library_);
    throw ModuleError(path + ": not an effect plug-in: it exports no " + missing);
  }
}

Module::~Module() { CloseLibrary(library_); }

std::vector<uint8_t> Module::PiplBytes() const { return ReadPiplResource(library_, path_); }

std::string Module::DefaultPath() { return ExecutableDirectory() + ModuleFileName("QZThreshold"); }

}  // namespace minihost
