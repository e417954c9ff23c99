// A world as an 8-bit RGBA PNG in memory, for the page to show: 16-bit values scaled from the
// host's 0 to 32768, float values clipped to 0 to 1 (NaN as 0), alpha kept as it is.
#pragma once

#include <string>

#include "../../minihost/World.h"

// The PNG file's bytes, made for speed rather than size: they travel only to the local browser.
// Throws ToolError if the encoder fails.
std::string EncodeDisplayPng(const minihost::World& world);
