// SPDX-License-Identifier: GPL-2.0-or-later
// The host's state shared by every command, and the state of one command in flight, which the
// callbacks find through the effect_ref they are given (or the calling thread, for suites).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Host.h"

namespace qz::minihost::detail {

struct HostState {
  explicit HostState(HostOptions o) : options(std::move(o)), pool(options.threads), violations(options.policy) {}
  HostOptions options;
  support::ThreadPool pool;
  ViolationLog violations;
  PF_OutData global_setup_out{};
  std::vector<PF_ParamDef> defs;   // as added, parameter 1 first
  std::vector<ParamValue> values;  // beside defs
};

// A layer checked out at pre-render: the request it gave and the frame at the time it asked for.
struct CheckedOutLayer {
  PF_RenderRequest request;
  World* world;
};

// One frame across its commands: the worlds and what pre-render checked out.
struct Frame {
  const LayerSource* source = nullptr;
  World* input = nullptr;  // the source's frame at the frame's time
  World* output = nullptr;
  std::map<A_long, CheckedOutLayer> checkouts;  // by checkout id
  bool host_wrote_output = false;               // copy or blend wrote every pixel
};

struct SuiteCount {
  int acquired = 0;
  int released = 0;
};

struct Call {
  HostState& state;
  PF_Cmd command;
  FrameTime time;
  Fault fault;
  Frame* frame = nullptr;
  CommandRecord* record = nullptr;
  int calls_made = 0;
  bool hand_out_null = false;  // the call being made is to succeed and hand out null
  std::map<std::string, SuiteCount> ledger;             // by "name vN"
  std::map<const PF_ParamDef*, A_long> params_out;      // checked out, not yet in: the index
  std::vector<const PF_EffectWorld*> worlds;            // handed to the effect in this command

  // Counts one host call; the injected error when this is the one to fail, else 0. Throws when
  // the fault strikes this call by throwing; sets hand_out_null, for this call alone, when it
  // strikes by handing out null.
  PF_Err Enter(const std::string& what);
  void Violate(std::string what) { state.violations.Report(command, std::move(what)); }
  // Whether the effect was handed `world` in this command; a violation naming `what` if not.
  bool HandedOut(const PF_EffectWorld* world, const std::string& what);
  // `at_time` in `scale` units (and its `step`) as a time of this command's units, for `what`:
  // false, after a violation, when the scale is 0, the time falls between the command's units or
  // the step is not the command's frame duration.
  bool CommandTime(const std::string& what, A_long at_time, A_long step, A_u_long scale,
                   A_long& command_time);
};

// Definition `i` of the host's list (parameter i + 1) holding its value at `time`.
PF_ParamDef ParamAt(const HostState& state, size_t i, A_long time);

// The call an effect_ref stands for; null, after a violation on the calling thread's call when
// there is one, when it stands for no command in flight or for another than the calling
// thread's.
Call* CallOf(PF_ProgPtr effect_ref);

// Fills in_data with this host's callbacks and suites for `call`; utils must outlive the call.
void BindInData(Call& call, PF_InData& in_data, PF_UtilCallbacks& utils);

// Makes `call` a command in flight, and the calling thread's current call, for as long as the
// scope lives: the suites have no effect_ref to find it by.
class CurrentCallScope {
 public:
  explicit CurrentCallScope(Call* call);
  ~CurrentCallScope();

 private:
  Call* call_;
  Call* previous_;
};

extern PF_PreRenderCallbacks kPreRenderCallbacks;
extern PF_SmartRenderCallbacks kSmartRenderCallbacks;

}  // namespace qz::minihost::detail
