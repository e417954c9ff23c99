// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a plug-in module and resolving its command entry point.
#include "Module.h"

#include <filesystem>
#include <fstream>

#include "../support/DynamicLibrary.h"
#include "PiplResource.h"
#include "ModuleImage.h"

namespace qz::minihost {

namespace {

// What is at `path` when it is not a regular file, for the message that refuses it.
const char* NotAFileReason(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::not_found: return "no such file";
    case std::filesystem::file_type::directory: return "is a folder, not a module file";
    case std::filesystem::file_type::fifo: return "is a FIFO, not a module file";
    case std::filesystem::file_type::socket: return "is a socket, not a module file";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "is a device, not a module file";
    default: return "is not a regular file";
  }
}

// Why the regular file at `file` is not a whole module of this platform's kind, or empty.
std::string WholeModuleProblem(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(file, error);
  if (!in || error) return "it cannot be read";
  const auto read_at = [&](uint64_t offset, void* data, size_t bytes) {
    if (offset > size || bytes > size - offset) return false;
    in.clear();
    return static_cast<bool>(
        in.seekg(static_cast<std::streamoff>(offset))
            .read(static_cast<char*>(data), static_cast<std::streamsize>(bytes)));
  };
  return ModuleImageProblem(PlatformModuleKind(), read_at, size);
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  // Always a path: a bare name is a file in the current folder, never one that the system's
  // library search finds. Only a regular file is opened, so that a FIFO or a device cannot hang
  // or feed the loader.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  const auto type = path.empty() ? std::filesystem::file_type::not_found
                                 : std::filesystem::status(file, error).type();
  if (type != std::filesystem::file_type::regular)
    throw ModuleError(path + ": " + NotAFileReason(type));
  const std::string problem = WholeModuleProblem(file);
  if (!problem.empty()) throw ModuleError(path + ": not a loadable module: " + problem);
  library_ = support::OpenLibrary(file.string());
  if (library_ == nullptr)
    throw ModuleError(path + ": not a loadable module: " + support::LastLoadError());
  main_entry_ = reinterpret_cast<PF_MainEntryFunc>(support::FindSymbol(library_, "MainEntry"));
  registration_entry_ = reinterpret_cast<PF_PluginDataEntryFunc2>(
      support::FindSymbol(library_, "PluginDataEntryFunction2"));
  const char* missing = main_entry_ == nullptr           ? "MainEntry"
                        : registration_entry_ == nullptr ? "PluginDataEntryFunction2"
                                                         : nullptr;
  if (missing != nullptr) {
    support::CloseLibrary(library_);
    throw ModuleError(path + ": not an effect plug-in: it exports no " + missing);
  }
}

Module::~Module() { support::CloseLibrary(library_); }

std::vector<uint8_t> Module::PiplBytes() const { return ReadPiplResource(library_, path_); }

std::string Module::DefaultPath() {
  return support::ExecutableDirectory() + ModuleFileName("QZThreshold");
}

}  // namespace qz::minihost
