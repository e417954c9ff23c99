// SPDX-License-Identifier: GPL-2.0-or-later
// The command protocol: commands the effect does not handle change nothing, and commands in an
// order the host would not send do not crash it.
#include <climits>
#include <cstring>

#include "../minihost/CommandName.h"
#include "Check.h"

namespace qz::validator {

namespace {

constexpr PF_Cmd kHandled[] = {PF_Cmd_ABOUT,  PF_Cmd_GLOBAL_SETUP,     PF_Cmd_PARAMS_SETUP,
                               PF_Cmd_RENDER, PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER};

bool Handled(PF_Cmd cmd) {
  for (PF_Cmd handled : kHandled)
    if (cmd == handled) return true;
  return false;
}

std::string Name(PF_Cmd cmd) {
  return std::to_string(cmd) + " (" + minihost::CommandName(cmd) + ")";
}

}  // namespace

void UnknownCommands(Check& check) {
  minihost::Host& host = check.NewHost();
  std::vector<PF_Cmd> commands = {1000, -1, INT_MAX, INT_MIN};
  for (PF_Cmd cmd = 0; cmd <= 40; ++cmd)
    if (!Handled(cmd)) commands.push_back(cmd);
  for (const PF_Cmd cmd : commands) {
    // Every record the command receives, filled with a pattern; the host itself checks in_data
    // and the parameters.
    minihost::World input(PF_PixelFormat_ARGB32, 5, 3), output(PF_PixelFormat_ARGB32, 5, 3);
    PF_OutData out;
    std::memset(&out, 0x5C, sizeof out);
    const PF_OutData out_before = out;
    std::vector<uint8_t> extra(512, 0x3C);
    const std::vector<uint8_t> input_before = input.Snapshot(), output_before = output.Snapshot();
    const PF_Err err = host.Send({.cmd = cmd,
                                  .input = &input,
                                  .out_data = &out,
                                  .output = output.get(),
                                  .extra = extra.data()});
    check.Expect(err == PF_Err_NONE, Name(cmd) + " returned " + std::to_string(err));
    check.Expect(std::memcmp(&out, &out_before, sizeof out) == 0, Name(cmd) + " changed out_data");
    check.Expect(output.Snapshot() == output_before, Name(cmd) + " changed the output world");
    check.Expect(input.Snapshot() == input_before, Name(cmd) + " changed the input world");
    check.Expect(extra == std::vector<uint8_t>(512, 0x3C), Name(cmd) + " changed extra");
    check.ExpectNoViolations(host, Name(cmd));
    check.Count("commands");
  }
}

void CommandOrder(Check& check) {
  using minihost::RenderPath;
  // Renders at every depth by both paths; only a host that has set the parameters up can answer
  // every call of the render without a violation.
  const auto render_both = [&](minihost::Host& host, const std::string& when, bool set_up) {
    for (PF_PixelFormat format : minihost::kPixelFormats)
      for (RenderPath path : {RenderPath::kClassic, RenderPath::kSmart}) {
        minihost::World in(format, 4, 3), out(format, 4, 3);
        host.RenderFrame(path, {}, in, out);
        if (set_up)
          check.ExpectNoViolations(host, when + ", " + minihost::RenderPathName(path) + " " +
                                             PF_PixelFormatName(format));
        check.Count("renders");
      }
  };
  // Rendering and about before any setup: the plug-in asks for parameters that do not exist yet
  // and must survive the refusals.
  {
    minihost::Host host(check.module().main_entry());
    host.About();
    render_both(host, "before setup", false);
    for (const minihost::Violation& v : host.TakeViolations())
      check.Expect(v.what.find("checkout_param of parameter") == 0,
                   "before setup: " + v.ToString());
  }
  // Setup twice, about between renders, and unknown commands in between.
  {
    minihost::Host& host = check.NewHost();
    check.Expect(host.Setup() == PF_Err_NONE, "a second setup failed");
    render_both(host, "after a second setup", true);
    host.About();
    for (PF_Cmd cmd : {PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_GLOBAL_SETDOWN, PF_Cmd_FRAME_SETUP})
      host.Send({.cmd = cmd});
    render_both(host, "after setdown commands", true);
    check.ExpectNoViolations(host, "about and setdown");
  }
}

}  // namespace qz::validator
