// SPDX-License-Identifier: GPL-2.0-or-later
// Fetching, checking and releasing a clip's image.
#include "ClipImage.h"

#include <algorithm>
#include <cstdlib>

#include "OfxFailure.h"
#include "Properties.h"
#include "Suites.h"

namespace qz::ofx {

// Fetches a clip's image from the host, copies out the properties a render reads, and hands the
// image back on destruction. When an optional image is absent, `image_` stays null and the other
// fields keep their defaults, so empty() is tested before any pixel is used. CheckLayout has to
// pass next: Extent, Origin and SharingWith compute with the bounds, row bytes and data without
// testing them again. SharingWith then compares two images by address alone.
ClipImage::ClipImage(OfxImageEffectHandle instance, const char* clip_name, OfxTime time,
                     bool required)
    : clip_name_(clip_name) {
  const Suites& s = TheSuites();
  OfxImageClipHandle clip = nullptr;
  Check(s.effect->clipGetHandle(instance, clip_name, &clip, nullptr),
        "finding the clip " + clip_name_);
  const OfxStatus status = s.effect->clipGetImage(clip, time, nullptr, &image_);
  if (status != kOfxStatOK || !image_) {
    // Drops a handle that came with a failing status, so that after the quiet return below empty()
    // is true and the destructor releases nothing.
    image_ = nullptr;
    // kOfxStatFailed is the host saying there is no image there: transparent black.
    if (!required && status == kOfxStatFailed) return;
    Check(status, "fetching the image of the clip " + clip_name_);
    // Reached only for kOfxStatOK with a null handle: Check has thrown for every other status.
    throw OfxFailure{kOfxStatFailed, Named(": the host gave no image for the clip ") + clip_name_};
  }
  try {
    depth_ = GetString(image_, kOfxImageEffectPropPixelDepth);
    components_ = GetString(image_, kOfxImageEffectPropComponents);
    bounds_ = GetRectI(image_, kOfxImagePropBounds);
    row_bytes_ = GetInt(image_, kOfxImagePropRowBytes);
    data_ = static_cast<std::byte*>(GetPointer(image_, kOfxImagePropData));
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the image is released here.
    s.effect->clipReleaseImage(image_);
    throw;
  }
}

ClipImage::~ClipImage() {
  if (image_) TheSuites().effect->clipReleaseImage(image_);
}

void ClipImage::CheckLayout(std::ptrdiff_t pixel_bytes) const {
  const auto fail = [&](const std::string& what) {
    throw OfxFailure{kOfxStatErrImageFormat,
                     Named(": the ") + clip_name_ + " clip's image " + what};
  };
  if (components_ != kOfxImageComponentRGBA)
    fail("holds " + components_ + "; " + Named(" renders " kOfxImageComponentRGBA " images"));
  if (bounds_.x2 < bounds_.x1 || bounds_.y2 < bounds_.y1) fail("has inverted bounds");
  const std::ptrdiff_t width = std::ptrdiff_t{bounds_.x2} - bounds_.x1;
  const std::ptrdiff_t row = width * pixel_bytes;
  // Row bytes may be negative, for rows that go down in memory as y grows, so only their size is
  // compared.
  if (std::llabs(row_bytes_) < row)
    fail("has rows of " + std::to_string(row_bytes_) + " bytes, shorter than its " +
         std::to_string(width) + " pixels");
  if (!data_ && row > 0 && bounds_.y2 > bounds_.y1) fail("has no pixel data");
}

std::pair<std::uintptr_t, std::uintptr_t> ClipImage::Extent(std::ptrdiff_t pixel_bytes) const {
  const auto first = reinterpret_cast<std::uintptr_t>(data_);
  const std::ptrdiff_t width = std::ptrdiff_t{bounds_.x2} - bounds_.x1;
  const std::ptrdiff_t rows = std::ptrdiff_t{bounds_.y2} - bounds_.y1;
  if (width == 0 || rows == 0) return {first, first};
  // Unsigned arithmetic wraps: rows going down in memory give a last row below the first.
  const std::uintptr_t last = first + static_cast<std::uintptr_t>((rows - 1) * row_bytes_);
  // With 2 by 3 pixels of 4 bytes, row bytes -16 and data at 1000, the last row starts at 968 and
  // the extent is 968 to 1008.
  return {std::min(first, last),
          std::max(first, last) + static_cast<std::uintptr_t>(width * pixel_bytes)};
}

std::uintptr_t ClipImage::Origin(std::ptrdiff_t pixel_bytes) const {
  return reinterpret_cast<std::uintptr_t>(data_) -
         static_cast<std::uintptr_t>(bounds_.y1 * row_bytes_ + bounds_.x1 * pixel_bytes);
}

ClipImage::Sharing ClipImage::SharingWith(const ClipImage& other,
                                          std::ptrdiff_t pixel_bytes) const {
  const auto [first, end] = Extent(pixel_bytes);
  const auto [other_first, other_end] = other.Extent(pixel_bytes);
  // The ends are exclusive, so images that merely touch are apart, as is one without pixels.
  if (first == end || other_first == other_end || first >= other_end || other_first >= end)
    return Sharing::kApart;
  const std::ptrdiff_t span = std::ptrdiff_t{std::max(bounds_.x2, other.bounds_.x2)} -
                              std::min(bounds_.x1, other.bounds_.x1);
  // Equal origins and row bytes put each (x, y) at one address in both. The joint width must also
  // fit a row: with 400-byte rows of 4-byte pixels, columns 0..60 and 50..120 span 480 bytes, and
  // (110, y) of one would be (10, y + 1) of the other.
  const bool in_place = row_bytes_ == other.row_bytes_ &&
                        Origin(pixel_bytes) == other.Origin(pixel_bytes) &&
                        span * pixel_bytes <= std::llabs(row_bytes_);
  return in_place ? Sharing::kInPlace : Sharing::kOverlapping;
}

}  // namespace qz::ofx
