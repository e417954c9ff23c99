// A text file such as a JSON report, written whole or not at all: through a temporary file beside
// it that is synced and then renamed into place.
#pragma once

#include <string>

// Writes `text` to `path`. An existing file keeps its permission bits, and a symlink is written
// through to its target. Throws ToolError naming `path` and the reason; any existing file is then
// left as it was, and no temporary file remains.
void WriteReportFile(const std::string& path, const std::string& text);
