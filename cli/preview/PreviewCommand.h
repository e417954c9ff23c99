// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold preview: a page in the browser with the effect's four controls, each change
// rendered by the real module through the host, and the command line that renders the same thing.
#pragma once

#include "PreviewSettings.h"

namespace qz::cli {

// Checks the input and loads the module (throwing UsageError or ToolError as `render` does),
// serves the page on 127.0.0.1:port (any free port for 0), prints its address with the access
// token, and serves until Ctrl-C. With `open_browser`, also opens the page in the browser
// (BrowserLaunch), or says why it cannot and serves all the same. Returns the exit status, 0 when
// stopped by Ctrl-C.
int Preview(const PreviewFiles& files, int port, bool open_browser);

}  // namespace qz::cli
