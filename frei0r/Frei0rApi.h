// SPDX-License-Identifier: GPL-2.0-or-later
// Debian's frei0r.h, declared with C linkage and default visibility: the functions it declares
// are what the module exports, and nothing else is visible outside it.
#pragma once

extern "C" {
#pragma GCC visibility push(default)
#include <frei0r.h>
#pragma GCC visibility pop
}
