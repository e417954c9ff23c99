// SPDX-License-Identifier: GPL-2.0-or-later
// One image fetched from a clip for a render, released when it goes out of scope, with the
// properties the render needs read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "../hostapi/ofx/OfxApi.h"

namespace qz::ofx {

class ClipImage {
 public:
  // Fetches clip `clip_name`'s image at `time`. Throws OfxFailure naming the clip when the host
  // has no such clip or refuses the image; an image the host says is not there (kOfxStatFailed)
  // is an error when `required` and otherwise empty, which a render treats as transparent black.
  ClipImage(OfxImageEffectHandle instance, const char* clip_name, OfxTime time, bool required);
  ~ClipImage();
  ClipImage(const ClipImage&) = delete;
  ClipImage& operator=(const ClipImage&) = delete;

  bool empty() const { return !image_; }
  const std::string& depth() const { return depth_; }
  const std::string& components() const { return components_; }
  const OfxRectI& bounds() const { return bounds_; }
  // The first byte of pixel (x, y), which lies within bounds().
  std::byte* Pixel(int x, int y, std::ptrdiff_t pixel_bytes) const {
    return data_ + (std::ptrdiff_t{y} - bounds_.y1) * row_bytes_ +
           (std::ptrdiff_t{x} - bounds_.x1) * pixel_bytes;
  }

  // Throws OfxFailure kOfxStatErrImageFormat unless the image holds RGBA pixels of `pixel_bytes`
  // in rows that fit its row bytes, with pixel data.
  void CheckLayout(std::ptrdiff_t pixel_bytes) const;

  // How the memory of this image's pixels and `other`'s lies, both laid out as CheckLayout
  // accepts: apart; in place, each pixel (x, y) of both at one address and each row of one apart
  // from every other row of the other (as a host that renders into its source image gives
  // them); or overlapping in some other way.
  enum class Sharing { kApart, kInPlace, kOverlapping };
  Sharing SharingWith(const ClipImage& other, std::ptrdiff_t pixel_bytes) const;

 private:
  // The addresses the pixels' rows take: the lowest and one past the highest.
  std::pair<std::uintptr_t, std::uintptr_t> Extent(std::ptrdiff_t pixel_bytes) const;
  // The address pixel (0, 0) would have, modulo the address space.
  std::uintptr_t Origin(std::ptrdiff_t pixel_bytes) const;

  std::string clip_name_;
  OfxPropertySetHandle image_ = nullptr;
  std::byte* data_ = nullptr;
  std::ptrdiff_t row_bytes_ = 0;
  OfxRectI bounds_{0, 0, 0, 0};
  std::string depth_, components_;
};

}  // namespace qz::ofx
