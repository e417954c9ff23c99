// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold: main parses, dispatches and maps errors to exit statuses, in CommandLine.
#include <iostream>

#include "CommandLine.h"

int main(int argc, char** argv) { return qz::cli::RunCommandLine({argv, argv + argc}, std::cerr); }
