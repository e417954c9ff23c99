// SPDX-License-Identifier: GPL-2.0-or-later
// Sending commands and rendering frames, with the checks around each command.
#include "Host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Call.h"

namespace qz::minihost {

using detail::Call;
using detail::Frame;

// Turns requests to set up, describe or render into commands sent to the plug-in's entry point,
// and checks what each command leaves behind. Commands go through Invoke, which builds in_data and
// parameters afresh from the host state, makes the call current, runs the entry point and reports
// what was changed or left unbalanced. Setup comes first, since it is PARAMS_SETUP that fills the
// definitions and values later commands copy. RenderFrame shares one Frame among its commands, so
// that the smart render finds what pre-render checked out.
const char* RenderPathName(RenderPath path) {
  return path == RenderPath::kClassic ? "classic" : "smart";
}

LayerSource LayerSource::Sequence(std::map<A_long, World*> frames) {
  LayerSource source;
  source.frames_ = std::move(frames);
  return source;
}

World* LayerSource::At(A_long time) const {
  // A still layer answers for any time. Otherwise only an exact key matches, with no nearest frame
  // to fall back on: frames at 0 and 2 give null at 1.
  if (every_time_ != nullptr) return every_time_;
  const auto frame = frames_.find(time);
  return frame != frames_.end() ? frame->second : nullptr;
}

namespace {

A_long BitDepth(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB128 ? 32 : format == PF_PixelFormat_ARGB64 ? 16 : 8;
}

// The parameter list of one command: the input layer, then every parameter's value at `time`.
struct ParamList {
  std::vector<PF_ParamDef> defs;
  std::vector<PF_ParamDef*> pointers;

  // The definitions are sized once, before a pointer is taken, because pointers aims into that
  // vector and later growth would leave it dangling. Two added parameters make three entries: the
  // input layer, then the two values from ParamAt.
  ParamList(const detail::HostState& state, A_long time, World* input) : defs(1 + state.defs.size()) {
    defs[0].param_type = PF_Param_LAYER;
    if (input != nullptr) defs[0].u.ld = *input->get();
    for (size_t i = 0; i < state.defs.size(); ++i) defs[i + 1] = detail::ParamAt(state, i, time);
    for (auto& def : defs) pointers.push_back(&def);
  }
};

}  // namespace

Host::Host(PF_MainEntryFunc main_entry, HostOptions options)
    : main_entry_(main_entry), state_(std::make_unique<detail::HostState>(std::move(options))) {}

// Defined here, where HostState is a complete type, as the header's unique_ptr needs to destroy
// it.
Host::~Host() = default;

HostOptions& Host::options() { return state_->options; }
int Host::threads() const { return state_->pool.size(); }
const PF_OutData& Host::global_setup_out() const { return state_->global_setup_out; }
const std::vector<PF_ParamDef>& Host::param_defs() const { return state_->defs; }
std::vector<Violation> Host::TakeViolations() { return state_->violations.Take(); }

void Host::SetParam(A_long index, ParamValue value) {
  // Index 0 is the input layer and has no value to set. With three parameters 1 to 3 pass; before
  // Setup the list is empty and every index throws.
  if (index < 1 || index > static_cast<A_long>(state_->values.size()))
    throw std::out_of_range("no parameter " + std::to_string(index));
  state_->values[index - 1] = std::move(value);
}

namespace {

// Sends one command for `call` and checks what it left behind.
PF_Err Invoke(PF_MainEntryFunc main_entry, Call& call, PF_OutData* out_data, World* input,
              PF_LayerDef* output, void* extra) {
  PF_InData in_data;
  PF_UtilCallbacks utils;
  // in_data keeps pointers to call and utils, so both have to live until the entry point returns.
  detail::BindInData(call, in_data, utils);
  ParamList params(call.state, call.time.time, input);
  // HandedOut compares addresses, so what is listed is the copy inside params, which the plug-in
  // sees, and not the caller's World.
  if (input != nullptr) call.worlds.push_back(&params.defs[0].u.ld);
  if (output != nullptr) call.worlds.push_back(output);
  PF_OutData own_out{};
  // The plug-in only reads in_data and its parameters: their bytes must be as they were.
  const auto bytes_of = [](const void* p, size_t n) {
    return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  const std::vector<uint8_t> in_data_before = bytes_of(&in_data, sizeof in_data);
  const std::vector<uint8_t> params_before =
      bytes_of(params.defs.data(), params.defs.size() * sizeof(PF_ParamDef));
  PF_Err err;
  {
    // The inner block ends the scope before the checks below, so the call is no longer in flight
    // when they run. Its ledger and params_out can still be read, as the Call outlives the scope.
    detail::CurrentCallScope scope(&call);
    try {
      err = main_entry(call.command, &in_data, out_data ? out_data : &own_out,
                       params.pointers.data(), output, extra);
    } catch (...) {
      // Reached by the plug-in's own exceptions and by an injected kThrow that it let through;
      // either becomes a violation and an error result.
      call.Violate("an exception crossed MainEntry");
      err = PF_Err_BAD_CALLBACK_PARAM;
    }
  }
  if (bytes_of(&in_data, sizeof in_data) != in_data_before) call.Violate("changed in_data");
  // Compared one definition at a time so that the report can give the index, 0 being the input
  // layer.
  for (size_t i = 0; i < params.defs.size(); ++i)
    if (std::memcmp(&params.defs[i], params_before.data() + i * sizeof(PF_ParamDef),
                    sizeof(PF_ParamDef)) != 0)
      call.Violate("changed parameter " + std::to_string(i));
  // ReleaseSuite never counts past acquired, so a difference means a suite still held: two
  // acquires and one release are reported as 2 and 1.
  for (const auto& [suite, count] : call.ledger)
    if (count.acquired != count.released)
      call.Violate("left " + suite + " acquired " + std::to_string(count.acquired) +
                   " times, released " + std::to_string(count.released));
  for (const auto& [def, index] : call.params_out) {
    // CheckoutParam notes the index before testing its range, so an index here may have no
    // definition to take a name from.
    const bool known = index >= 1 && index <= static_cast<A_long>(call.state.defs.size());
    const char* name = known ? call.state.defs[index - 1].name : "";
    call.Violate("checked out parameter " + std::to_string(index) +
                 (known ? " (" + std::string(name, strnlen(name, sizeof def->name)) + ")" : "") +
                 " and never checked it in");
  }
  if (call.record != nullptr) {
    call.record->command = call.command;
    call.record->result = err;
  }
  return err;
}

}  // namespace

PF_Err Host::Send(const Command& command) {
  // No frame is attached, so the smart-render callbacks report a violation even when the matching
  // command is sent this way.
  Call call{*state_, command.cmd, command.time, command.fault};
  call.record = command.record;
  return Invoke(main_entry_, call, command.out_data, command.input, command.output,
                command.extra);
}

PF_Err Host::Setup() {
  PF_OutData out{};
  if (const PF_Err err = Send({.cmd = PF_Cmd_GLOBAL_SETUP, .out_data = &out})) return err;
  state_->global_setup_out = out;
  // Cleared before PARAMS_SETUP because AddParam appends to both lists; a second Setup would
  // otherwise double them.
  state_->defs.clear();
  state_->values.clear();
  PF_OutData params_out{};
  const PF_Err err = Send({.cmd = PF_Cmd_PARAMS_SETUP, .out_data = &params_out});
  // The count takes in the input layer, which is not added.
  const auto added = static_cast<A_long>(state_->defs.size()) + 1;
  // Three add_param calls make added 4, so a num_params of 3 is reported. A command that failed is
  // not held to its count.
  if (err == PF_Err_NONE && params_out.num_params != added)
    state_->violations.Report(PF_Cmd_PARAMS_SETUP,
                              "num_params " + std::to_string(params_out.num_params) + " after " +
                                  std::to_string(added - 1) + " parameters were added");
  return err;
}

std::string Host::About(const std::string& existing) {
  PF_OutData out{};
  // Copies no more than the field holds. A longer text fills it without a terminator, which the
  // bounded strnlen below allows for.
  std::memcpy(out.return_msg, existing.data(), std::min(existing.size(), sizeof out.return_msg));
  Send({.cmd = PF_Cmd_ABOUT, .out_data = &out});
  return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

PF_Err Host::RenderFrame(RenderPath path, const FrameTime& time, const LayerSource& source,
                         World& output, const Fault& fault, std::vector<CommandRecord>* log) {
  World* const frame_input = source.At(time.time);
  if (frame_input == nullptr)
    throw std::invalid_argument("the input has no frame at time " + std::to_string(time.time));
  World& input = *frame_input;
  const bool check = state_->options.check_worlds;
  // Taken before the first command, so that the comparison at the end covers pre-render as well as
  // render.
  const std::vector<uint8_t> input_before = check ? input.Snapshot() : std::vector<uint8_t>{};
  const std::vector<uint8_t> output_before = check ? output.Snapshot() : std::vector<uint8_t>{};
  Frame frame{&source, &input, &output};
  // Each command gets a Call of its own, so call counts, ledger and handed-out worlds start again,
  // while the Frame carries the checkouts over. The same fault goes to both smart commands; Enter
  // lets it strike only in the one it names.
  auto send = [&](PF_Cmd cmd, PF_LayerDef* out_world, void* extra) {
    Call call{*state_, cmd, time, fault};
    call.frame = &frame;
    // The pointer holds for the whole command, since the log next grows at the following send.
    if (log != nullptr) call.record = &log->emplace_back();
    return Invoke(main_entry_, call, nullptr, &input, out_world, extra);
  };

  PF_Cmd render_cmd = PF_Cmd_RENDER;
  PF_Err err;
  const PF_LRect extent = output.get()->extent_hint;
  if (path == RenderPath::kClassic) {
    err = send(PF_Cmd_RENDER, output.get(), nullptr);
  } else {
    const PreRenderRequest& request = state_->options.pre_render;
    PF_PreRenderInput pre_input{};
    pre_input.output_request.rect = extent;
    pre_input.output_request.preserve_rgb_of_zero_alpha = request.preserve_rgb_of_zero_alpha;
    pre_input.bitdepth = BitDepth(output.format());
    PF_PreRenderOutput pre_output{};
    pre_output.result_rect = request.result_rect;
    pre_output.max_result_rect = request.max_result_rect;
    PF_PreRenderExtra pre{&pre_input, &pre_output, &detail::kPreRenderCallbacks};
    err = send(PF_Cmd_SMART_PRE_RENDER, nullptr, &pre);
    if (log != nullptr) {
      // back() is still the pre-render's record here; after the next send it would be the smart
      // render's.
      log->back().result_rect = pre_output.result_rect;
      log->back().max_result_rect = pre_output.max_result_rect;
    }
    if (err == PF_Err_NONE) {
      render_cmd = PF_Cmd_SMART_RENDER;
      const PF_LRect& r = pre_output.result_rect;
      // Clamped to the world: for a 100 by 50 output, a result of -5, 0, 120, 50 sets the extent
      // to 0, 0, 100, 50.
      output.SetExtent({std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, output.width()),
                        std::min(r.bottom, output.height())});
      PF_SmartRenderInput smart_input{pre_input.output_request, pre_input.bitdepth, 0,
                                      pre_output.pre_render_data};
      PF_SmartRenderExtra smart{&smart_input, &detail::kSmartRenderCallbacks};
      // The output argument is null because the plug-in is to get the world from checkout_output,
      // which also lists it as handed out.
      err = send(PF_Cmd_SMART_RENDER, nullptr, &smart);
    }
  }

  if (check) {
    if (input.Snapshot() != input_before)
      state_->violations.Report(render_cmd, "modified its input world");
    if (const size_t writes = output.WritesOutsideExtent(output_before, frame.host_wrote_output))
      state_->violations.Report(render_cmd, "wrote " + std::to_string(writes) +
                                                " bytes outside the output's extent");
  }
  // Put back only after WritesOutsideExtent has measured against the extent that the smart path
  // narrowed.
  output.SetExtent(extent);
  return err;
}

}  // namespace qz::minihost
