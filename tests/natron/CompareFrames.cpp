// SPDX-License-Identifier: GPL-2.0-or-later
// Compares pairs of image files float for float, for the tests inside real hosts: one process
// for a whole table, where a tool per pair would spend its time starting. Reads lines
// "NAME<TAB>FILE_A<TAB>FILE_B" from the file named on the command line, prints "same   NAME" or
// "DIFFER NAME: ..." with the number of samples that differ and the largest difference, and
// exits 1 when any pair differs or cannot be read.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Frame {
  int width = 0, height = 0, channels = 0;
  std::vector<float> samples;
};

bool Read(const std::string& path, Frame& frame, std::string& error) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    error = path + ": " + OIIO::geterror();
    return false;
  }
  const OIIO::ImageSpec& spec = in->spec();
  frame.width = spec.width;
  frame.height = spec.height;
  frame.channels = spec.nchannels;
  frame.samples.resize(static_cast<size_t>(spec.image_pixels()) * static_cast<size_t>(spec.nchannels));
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, frame.samples.data())) {
    error = path + ": " + in->geterror();
    return false;
  }
  return true;
}

// "" when the two are the same float for float (bit for bit), else what differs.
std::string Difference(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels)
    return "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + "x" +
           std::to_string(a.channels) + " and " + std::to_string(b.width) + "x" +
           std::to_string(b.height) + "x" + std::to_string(b.channels);
  size_t differing = 0;
  double largest = 0;
  for (size_t i = 0; i < a.samples.size(); ++i)
    if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) != 0) {
      ++differing;
      largest = std::max(largest, std::fabs(double{a.samples[i]} - double{b.samples[i]}));
    }
  if (!differing) return "";
  std::ostringstream out;
  out << differing << " of " << a.samples.size() << " samples differ, by up to " << largest;
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qz_compare_frames PAIRS\n";
    return 2;
  }
  std::ifstream pairs(argv[1]);
  std::string line;
  int failures = 0, count = 0;
  while (std::getline(pairs, line)) {
    std::istringstream fields(line);
    std::string name, path_a, path_b, error;
    std::getline(fields, name, '\t');
    std::getline(fields, path_a, '\t');
    std::getline(fields, path_b, '\t');
    Frame a, b;
    ++count;
    if (Read(path_a, a, error) && Read(path_b, b, error)) error = Difference(a, b);
    std::cout << (error.empty() ? "same   " : "DIFFER ") << name
              << (error.empty() ? "" : ": " + error) << "\n";
    failures += !error.empty();
  }
  std::cout << count - failures << " of " << count << " pairs the same float for float\n";
  return failures || !count ? 1 : 0;
}
