// SPDX-License-Identifier: GPL-2.0-or-later
// The OBS Studio module qz-threshold: registers the filter, with its texts from data/locale.
#include <obs-module.h>

#include "../effect/Description.h"
#include "ThresholdFilter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("qz-threshold", "en-US")

MODULE_EXPORT const char* obs_module_description(void) { return qz::effect::kDescription; }

bool obs_module_load(void) {
  obs_register_source(&qz::obs::ThresholdFilterInfo());
  return true;
}
