// SPDX-License-Identifier: GPL-2.0-or-later
// What each check of the validator is given and how it says what it saw.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../hostapi/aex/PF_Flags.h"
#include "../minihost/Host.h"
#include "../minihost/Module.h"

namespace qz::validator {

class Check {
 public:
  Check(const minihost::Module& module, uint32_t seed) : module_(module), rng_(seed) {}

  const minihost::Module& module() const { return module_; }
  std::mt19937& rng() { return rng_; }
  uint32_t Random() { return static_cast<uint32_t>(rng_()); }

  // A host of the module with its parameters set up; a failed setup is a fault.
  minihost::Host& NewHost(minihost::HostOptions options = {});

  // Records a fault unless `ok`. Returns ok.
  bool Expect(bool ok, const std::string& fault);
  // Counts what the check saw, for its report ("renders 1000").
  void Count(const std::string& what, long n = 1);
  // Ends the check as skipped, saying why, unless it has found a fault: the module does not
  // offer what the check would exercise. The first reason given is kept.
  void Skip(std::string reason);
  // Whether the module's global setup declares `flag` (one of PF_OutFlag2_*); the check is
  // skipped, saying that the module does not declare `what`, when it does not.
  bool Declares(A_long flag, const std::string& what);
  // Faults for every violation the host has seen, named with `where`.
  void ExpectNoViolations(minihost::Host& host, const std::string& where);

  bool passed() const { return faults_ == 0; }
  bool skipped() const { return !skipped_.empty(); }
  const std::string& skip_reason() const { return skipped_; }
  std::string Detail() const;

 private:
  const minihost::Module& module_;
  std::mt19937 rng_;
  std::vector<std::unique_ptr<minihost::Host>> hosts_;
  std::vector<std::string> first_faults_;
  long faults_ = 0;
  std::string skipped_;
  std::vector<std::pair<std::string, long>> counts_;
};

using CheckFunction = void (*)(Check&);

// The checks, each defined in the file of its concern.
void RegistrationAgrees(Check& check);        // RegistrationChecks.cpp
void UnknownCommands(Check& check);           // ProtocolChecks.cpp
void CommandOrder(Check& check);              // ProtocolChecks.cpp
void ParameterDefinitions(Check& check);      // ParameterChecks.cpp
void HostCallFaults(Check& check);            // FaultChecks.cpp
void MissingSuites(Check& check);             // FaultChecks.cpp
void Geometry(Check& check);                  // FrameChecks.cpp
void ClassicEqualsSmart(Check& check);        // FrameChecks.cpp
void FloatSpecials(Check& check);             // FrameChecks.cpp
void ParameterFuzz(Check& check);             // FrameChecks.cpp
void SequenceTimes(Check& check);             // FrameChecks.cpp
void PreRender(Check& check);                 // PreRenderChecks.cpp
void MultiFrame(Check& check);                // MultiFrameCheck.cpp
void Soak(Check& check);                      // SoakCheck.cpp

}  // namespace qz::validator
