// SPDX-License-Identifier: GPL-2.0-or-later
// A loadable module that is not an effect: it exports a function, but no entry point.
#include "../hostapi/aex/PF_Export.h"

PF_EXPORT int NotAnEffect() { return 0; }
