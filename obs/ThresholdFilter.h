// SPDX-License-Identifier: GPL-2.0-or-later
// The OBS Studio video filter "QZ Threshold": its source description for obs_register_source.
#pragma once

#include <obs-module.h>

namespace qz::obs {

// The filter's type, registered by the module: a GPU effect over any video source, sync or
// async (OBS uploads an async source's frames before its filters draw them).
const obs_source_info& ThresholdFilterInfo();

}  // namespace qz::obs
