// Ctrl-C during a sequence: the first interrupt asks the tool to stop starting frames, so the
// frames in flight finish and are written whole, and the run exits non-zero.
#pragma once

// Catches SIGINT and SIGTERM from now on.
void CatchInterrupts();
// Whether an interrupt has arrived. Safe from any thread.
bool Interrupted();
