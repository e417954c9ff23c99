// SPDX-License-Identifier: GPL-2.0-or-later
// JoinedText: texts joined at compile time into one zero-terminated array of static storage, for
// a host that keeps a pointer to a text made of names written down elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qz::support {

// The length of `parts` with `separator` between each two.
template <std::size_t N>
constexpr std::size_t JoinedLength(const std::array<std::string_view, N>& parts,
                                   std::string_view separator) {
  std::size_t length = N > 1 ? (N - 1) * separator.size() : 0;
  for (const std::string_view part : parts) length += part.size();
  return length;
}

// `parts` with `separator` between each two, and a zero; Size is JoinedLength(parts, separator)
// + 1, which a wrong Size fails to compile.
template <std::size_t Size, std::size_t N>
constexpr std::array<char, Size> Joined(const std::array<std::string_view, N>& parts,
                                        std::string_view separator) {
  if (Size != JoinedLength(parts, separator) + 1) throw "Size is not the joined length plus one";
  std::array<char, Size> text{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0)
      for (const char c : separator) text[at++] = c;
    for (const char c : parts[i]) text[at++] = c;
  }
  return text;
}

}  // namespace qz::support
