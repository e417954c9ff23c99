// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of the effect's PiPL resource, made from the effect's identity: the Windows build
// embeds them as resource "PIPL" 16000, the Linux build writes them beside the module.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::resources {

std::vector<uint8_t> PiplBytes();

}  // namespace qz::resources
