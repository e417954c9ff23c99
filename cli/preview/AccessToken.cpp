// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's random access token, and its check in constant time.
#include "AccessToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../../support/ToolError.h"

namespace qz::cli {

std::string NewAccessToken() {
  uint8_t bytes[16];
  // Up to 256 bytes are given whole once the pool is ready; only a signal cuts a call short.
  ssize_t got;
  do got = getrandom(bytes, sizeof bytes, 0);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes))
    throw ToolError(std::string("cannot make an access token: ") + std::strerror(errno));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const uint8_t byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

bool TokenMatches(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

}  // namespace qz::cli
