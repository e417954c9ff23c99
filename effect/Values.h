// Values: the effect's four parameters as every host adapter and the tool pass them, 16.16 fixed
// values (0x10000 is 1.0, e.g. lround(v * 65536) for a host's double v).
#pragma once

#include <cstdint>

#include "Channel.h"

namespace qz::effect {

struct Values {
  int32_t threshold = 0x8000;
  Channel channel = Channel::kLuminance;
  bool invert = false;
  int32_t blend = 0;  // above 0xFFFE the input is copied
};

}  // namespace qz::effect
