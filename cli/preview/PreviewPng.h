// SPDX-License-Identifier: GPL-2.0-or-later
// The picture the preview's page shows of a frame: an 8-bit RGBA PNG in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "../../image/Codec.h"
#include "../../image/Frame.h"
#include "../../support/ThreadPool.h"

namespace qz::cli {

// `frame` as an 8-bit RGBA PNG (16-bit values scaled, float clipped to 0..1), on `pool`'s threads
// if given: for showing a frame, not for keeping it. `compression` is kFast or kNone: a frame
// that does not deflate well (blended, or as read) is shown sooner stored, as bytes on the
// loopback cost less than deflating them.
std::vector<uint8_t> EncodePreviewPng(const io::Frame& frame,
                                      qz::support::ThreadPool* pool = nullptr,
                                      io::Compression compression = io::Compression::kFast);

}  // namespace qz::cli
