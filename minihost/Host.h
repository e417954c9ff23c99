// SPDX-License-Identifier: GPL-2.0-or-later
// Host: a small, real host of the effect API. It sends commands to a plug-in's MainEntry with
// records it owns, answers every callback and suite, renders frames by the classic and the smart
// path (several at once on different threads, if asked), and reports every violation it sees.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../hostapi/aex/PF_EffectAPI.h"
#include "ParamValue.h"
#include "../support/ThreadPool.h"
#include "Violations.h"
#include "World.h"

namespace qz::minihost {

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

// The layer an effect is applied to, as frames by time: one world at every time, or a sequence
// with a frame at given times only. Times are in the units of the renders' FrameTime. Borrows
// the worlds.
class LayerSource {
 public:
  LayerSource(World& world) : every_time_(&world) {}  // NOLINT: a world is a still layer
  // Frames by time; a time without one has no frame.
  static LayerSource Sequence(std::map<A_long, World*> frames);
  // The frame at `time`, or null.
  World* At(A_long time) const;

 private:
  LayerSource() = default;
  World* every_time_ = nullptr;
  std::map<A_long, World*> frames_;
};

// What the host sends at PF_Cmd_SMART_PRE_RENDER besides the frame's rectangle.
struct PreRenderRequest {
  bool preserve_rgb_of_zero_alpha = false;  // the output request's flag
  PF_LRect result_rect{};                   // the output rectangles on entry; empty as usual
  PF_LRect max_result_rect{};
};

// How an injected fault shows in the call it strikes.
enum class FaultKind {
  kError,      // the call returns the fault's error, doing nothing else
  kThrow,      // the call throws a C++ exception (std::runtime_error) into the plug-in
  kNullResult  // a call that hands something out (AcquireSuite, checkout_layer_pixels,
               // checkout_output) returns success and hands out null; any other call runs as usual
};

// Strikes the `call`-th host call (counted from 1) that the plug-in makes during `command`, as
// `kind` says. A ReleaseSuite that fails or throws still releases, so the ledger can balance; a
// checkout_param that throws checks nothing out.
struct Fault {
  PF_Cmd command = -1;
  int call = 0;
  PF_Err error = 0;
  FaultKind kind = FaultKind::kError;
};

struct HostOptions {
  int threads = 1;                           // iteration threads; 0 for every hardware thread
  std::set<std::string> unavailable_suites;  // names that AcquireSuite refuses
  // Names that AcquireSuite hands out with success as a suite whose every function is null.
  std::set<std::string> suites_without_functions;
  bool null_basic_suite = false;             // hand the plug-in no basic suite at all
  bool check_worlds = true;                  // compare inputs and canaries around each frame
  ViolationPolicy policy = ViolationPolicy::kRecord;
  PreRenderRequest pre_render;
  // Called as an iterate suite finishes bands of rows: rows done so far of the area's total.
  // From any pool thread, and for frames rendered at once side by side; keep it cheap.
  std::function<void(A_long rows_done, A_long rows_total)> progress;
};

// The result AcquireSuite gives for a suite it does not have.
inline constexpr SPErr kSuiteUnavailable = 0x5355494E;  // "SUIN"

// One checkout_layer as the effect made it and the host answered it.
struct LayerCheckout {
  A_long index = 0, id = 0;
  PF_RenderRequest request{};
  A_long time = 0, step = 0;
  A_u_long scale = 0;
  PF_CheckoutResult result{};
};

// What one command did: its result and the host calls it made, in order, each as its name and
// arguments ("AcquireSuite PF World Suite v2").
struct CommandRecord {
  PF_Cmd command = -1;
  PF_Err result = 0;
  std::vector<std::string> calls;
  std::vector<LayerCheckout> checkouts;  // in the order made
  PF_LRect result_rect{}, max_result_rect{};  // SMART_PRE_RENDER: the output rectangles it left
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
  // The iteration pool's threads: options().threads at creation, or fewer where the system
  // started no more.
  int threads() const;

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

  // Renders the input's frame at `time` into output; layer checkouts hand out the frame at the
  // time they ask for. Thread-safe: frames may be rendered at once. Returns the first command's
  // error; `log`, when given, receives a record per command sent. Throws std::invalid_argument
  // when the input has no frame at `time`.
  PF_Err RenderFrame(RenderPath path, const FrameTime& time, const LayerSource& input,
                     World& output, const Fault& fault = {},
                     std::vector<CommandRecord>* log = nullptr);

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

}  // namespace qz::minihost
