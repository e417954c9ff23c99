// SPDX-License-Identifier: GPL-2.0-or-later
// Build tool: writes the effect's PiPL bytes to the file named on the command line.
#include <cstdio>

#include "PiplBytes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: WritePipl OUTPUT\n");
    return 2;
  }
  const auto bytes = qz::resources::PiplBytes();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
