// Host: a small, real host of the effect API. It sends commands to a plug-in's MainEntry with
// records it owns, answers every callback and suite, renders frames by the classic and the smart
// path (several at once on different threads, if asked), and reports every violation it sees.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../host/api/PF_EffectAPI.h"
#include "ParamValue.h"
#include "ThreadPool.h"
#include "Violations.h"
#include "World.h"

namespace minihost {

enum class RenderPath { kClassic, kSmart };
const char* RenderPathName(RenderPath path);  // "classic" or "smart"

struct FrameTime {
  A_long time = 0;      // in units of scale
  A_long step = 1;      // one frame
  A_u_long scale = 24;  // units per second
  static FrameTime OfFrame(A_long frame, A_long step = 1, A_u_long scale = 24) {
    return {frame * step, step, scale};
  }
};

// Fails the `call`-th host call (counted from 1) that the plug-in makes during `command` with
// `error`, doing nothing else. A failed ReleaseSuite still releases, so the ledger can balance.
struct Fault {
  PF_Cmd command = -1;
  int call = 0;
  PF_Err error = 0;
};

struct HostOptions {
  int threads = 1;                           // iteration threads; 0 for every hardware thread
  std::set<std::string> unavailable_suites;  // names that AcquireSuite refuses
  bool null_basic_suite = false;             // hand the plug-in no basic suite at all
  bool check_worlds = true;                  // compare inputs and canaries around each frame
  ViolationPolicy policy = ViolationPolicy::kRecord;
};

// The result AcquireSuite gives for a suite it does not have.
inline constexpr SPErr kSuiteUnavailable = 0x5355494E;  // "SUIN"

// What one command did: its result and the host calls it made, in order, each as its name and
// arguments ("AcquireSuite PF World Suite v2").
struct CommandRecord {
  PF_Cmd command = -1;
  PF_Err result = 0;
  std::vector<std::string> calls;
};

namespace detail {
struct HostState;
}

class Host {
 public:
  explicit Host(PF_MainEntryFunc main_entry, HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Options may change between commands, never while one runs.
  HostOptions& options();

  // Sends GLOBAL_SETUP, then PARAMS_SETUP; returns the first error.
  PF_Err Setup();
  // out_data as GLOBAL_SETUP left it.
  const PF_OutData& global_setup_out() const;
  // The definitions add_param received, parameter 1 first.
  const std::vector<PF_ParamDef>& param_defs() const;
  // Sets parameter `index` (from 1), constant or keyframed. Not while rendering.
  void SetParam(A_long index, ParamValue value);

  // Sends ABOUT with return_msg holding `existing` (256 bytes, unterminated when longer than
  // 255) and returns the text the plug-in left there.
  std::string About(const std::string& existing = "");

  // Renders input into output at `time`. Thread-safe: frames may be rendered at once. Returns
  // the first command's error; `log`, when given, receives a record per command sent.
  PF_Err RenderFrame(RenderPath path, const FrameTime& time, World& input, World& output,
                     const Fault& fault = {}, std::vector<CommandRecord>* log = nullptr);

  // Sends one command with this host's in_data and parameters at `time` (parameter 0 holding
  // `input`'s world when given), a zeroed out_data unless one is given, and output and extra as
  // they are. For protocol checks.
  struct Command {
    PF_Cmd cmd = PF_Cmd_ABOUT;
    FrameTime time;
    World* input = nullptr;
    PF_OutData* out_data = nullptr;
    PF_LayerDef* output = nullptr;
    void* extra = nullptr;
    Fault fault;
    CommandRecord* record = nullptr;
  };
  PF_Err Send(const Command& command);

  // The violations seen so far, cleared.
  std::vector<Violation> TakeViolations();

 private:
  PF_MainEntryFunc main_entry_;
  std::unique_ptr<detail::HostState> state_;
};

}  // namespace minihost
