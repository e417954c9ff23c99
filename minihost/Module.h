// SPDX-License-Identifier: GPL-2.0-or-later
// Module: a plug-in module loaded by path, with its two entry points resolved by name.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "../hostapi/aex/PF_EffectAPI.h"

namespace qz::minihost {

// A module that cannot be loaded or lacks an entry point; the message names the file.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Module {
 public:
  // Loads the module at `path`, which is always a path: a bare name means the file of that name
  // in the current folder, never a library found on the system's search path. Throws ModuleError
  // naming `path` when it is not a regular file (a folder, FIFO or device is refused before it is
  // opened), is not a whole module of the platform's kind (checked from its headers before the
  // loader maps it, so that a file cut short is refused rather than crashing the process), is not
  // a loadable module, or does not export MainEntry and PluginDataEntryFunction2.
  explicit Module(const std::string& path);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  const std::string& path() const { return path_; }
  PF_MainEntryFunc main_entry() const { return main_entry_; }
  PF_PluginDataEntryFunc2 registration_entry() const { return registration_entry_; }
  // The PiPL resource's bytes; throws ModuleError when the module has none.
  std::vector<uint8_t> PiplBytes() const;

  // The effect module built beside the running program.
  static std::string DefaultPath();

 private:
  std::string path_;
  void* library_ = nullptr;
  PF_MainEntryFunc main_entry_ = nullptr;
  PF_PluginDataEntryFunc2 registration_entry_ = nullptr;
};

}  // namespace qz::minihost
