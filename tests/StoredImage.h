// SPDX-License-Identifier: GPL-2.0-or-later
// Images through OpenImageIO, a codec other than the tool's: an image's samples as its file stores
// them, for comparing what the tool writes, and files written from given samples, for it to read.
#pragma once

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

struct StoredImage {
  int width = 0, height = 0, channels = 0;
  OIIO::TypeDesc format;
  std::vector<std::string> names;  // the channels' names, in OpenImageIO's order
  std::vector<uint8_t> bytes;
  bool operator==(const StoredImage&) const = default;
};

inline void PrintTo(const StoredImage& image, std::ostream* os) {
  *os << image.width << "x" << image.height << "x" << image.channels << " " << image.format;
}

// The first subimage of `path`, alpha as stored; a failure to read it fails the test.
inline StoredImage ReadStored(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  const auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    ADD_FAILURE() << OIIO::geterror();
    return {};
  }
  const OIIO::ImageSpec& header = in->spec();
  StoredImage image{header.width, header.height, header.nchannels, header.format,
                    header.channelnames, std::vector<uint8_t>(header.image_bytes())};
  EXPECT_TRUE(in->read_image(0, 0, 0, header.nchannels, header.format, image.bytes.data()));
  return image;
}

// `values` as a file of `format` samples; a failure to write it fails the test.
template <typename T>
void WriteStored(const std::string& path, int width, int height, int channels,
                 OIIO::TypeDesc format, const std::vector<T>& values) {
  OIIO::ImageSpec header(width, height, channels, format);
  header.attribute("oiio:UnassociatedAlpha", 1);
  const auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, header) &&
              out->write_image(OIIO::TypeDescFromC<T>::value(), values.data()) &&
              out->close())
      << path;
}

template <typename T>
std::vector<T> StoredValues(const StoredImage& image) {
  std::vector<T> values(image.bytes.size() / sizeof(T));
  std::memcpy(values.data(), image.bytes.data(), image.bytes.size());
  return values;
}
