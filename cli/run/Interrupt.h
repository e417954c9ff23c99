// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupts of a run (Ctrl-C, or SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2): the first asks the
// tool to start no new frame, so that the frames in flight finish and are written whole; the
// second abandons the frames in flight, which stop and leave no temporary file.
#pragma once

#include <string_view>

namespace qz::cli {

// Catches the six signals from now on; each one counts as an interrupt. The first and the second
// interrupt print `first` and `second` on stderr as they arrive (literals: they are kept).
void CatchInterrupts(std::string_view first = {}, std::string_view second = {});
// Whether an interrupt has arrived. Safe from any thread; one atomic load.
bool Interrupted();
// Whether a second interrupt has arrived. Safe from any thread; one atomic load. Readers and
// writers poll it as their `should_stop` between bands of rows.
bool Abandoned();

}  // namespace qz::cli
