// SPDX-License-Identifier: GPL-2.0-or-later
// Frame patterns in file names expanded for a frame, and frame ranges parsed.
#include "FramePattern.h"

#include <charconv>
#include <regex>

#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"

namespace qz::cli {

namespace {

constexpr int kMaxDigits = 19;  // enough for any 64-bit frame number

// The whole text must be consumed. from_chars accepts a minus sign, so negative numbers are
// refused by the last test; numbers beyond 64 bits fail with an error.
bool ParseFrame(std::string_view text, int64_t& frame) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && frame >= 0;
}

}  // namespace

FrameRange ParseFrameRange(std::string_view text) {
  // The first dash splits the text, so "-5" has an empty first half and is refused. Without a dash
  // the same number is parsed into both ends, making a range of one frame.
  const size_t dash = text.find('-');
  FrameRange range;
  const bool parsed = dash == std::string_view::npos
                          ? ParseFrame(text, range.first) && ParseFrame(text, range.last)
                          : ParseFrame(text.substr(0, dash), range.first) &&
                                ParseFrame(text.substr(dash + 1), range.last);
  if (!parsed || range.first > range.last)
    throw UsageError("--frames: '" + std::string(text) +
                     "' is not a frame range; give FIRST-LAST, such as 1-48, or one frame");
  // Both are at least 0, so the difference cannot overflow where the count could.
  if (range.last - range.first >= kMaxFrames)
    throw UsageError("--frames: '" + std::string(text) + "' is " +
                     std::to_string(static_cast<uint64_t>(range.last - range.first) + 1) +
                     " frames; one run renders at most " + std::to_string(kMaxFrames));
  return range;
}

std::optional<FramePattern> FramePattern::Find(const std::string& path) {
  // A run of '#', or "%d" or "%0Nd"; any other '%' is an ordinary character of the name.
  static const std::regex kPlaceholder(R"(#+|%(0[0-9]{1,2})?d)");
  auto matches = std::sregex_iterator(path.begin(), path.end(), kPlaceholder);
  if (matches == std::sregex_iterator()) return std::nullopt;
  // Copied before the iterator advances to look for a second placeholder; its parts still point
  // into `path`, which outlives them here.
  const std::smatch match = *matches;
  if (++matches != std::sregex_iterator())
    throw UsageError(QuotedName(path) + ": more than one frame placeholder");
  FramePattern pattern;
  pattern.prefix_ = match.prefix().str();
  pattern.suffix_ = match.suffix().str();
  // "####" and "%04d" both give width 4, while "%d" gives 0, which means no padding.
  pattern.width_ = match.str()[0] == '#' ? static_cast<int>(match.length())
                   : match[1].matched      ? std::stoi(match[1].str())  // "04" of "%04d"
                                           : 0;
  if (pattern.width_ > kMaxDigits)
    throw UsageError(QuotedName(path) + ": a frame placeholder of more than " +
                     std::to_string(kMaxDigits) + " digits");
  return pattern;
}

std::string FramePattern::PathOf(int64_t frame) const {
  std::string number = std::to_string(frame);
  // The width is a minimum: with width 4, frame 12 becomes "0012" and frame 12345 keeps its five
  // digits. The size test also keeps the unsigned subtraction from wrapping.
  if (number.size() < static_cast<size_t>(width_)) number.insert(0, width_ - number.size(), '0');
  return prefix_ + number + suffix_;
}

std::optional<int64_t> FramePattern::FrameOf(std::string_view path) const {
  // The strict size test leaves at least one character for the number and keeps prefix and suffix
  // from overlapping, so the length computed below cannot wrap.
  if (path.size() <= prefix_.size() + suffix_.size() || !path.starts_with(prefix_) ||
      !path.ends_with(suffix_))
    return std::nullopt;
  const std::string_view digits =
      path.substr(prefix_.size(), path.size() - prefix_.size() - suffix_.size());
  int64_t frame = 0;
  // Formatting the number again makes this the exact inverse of PathOf. With width 4, "0012" gives
  // 12, but "12" and "00012" are refused, since PathOf(12) writes neither.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
      !ParseFrame(digits, frame) || PathOf(frame) != path)  // zero-padded to the width, no more
    return std::nullopt;
  return frame;
}

FramePattern FramePattern::WithPrefix(std::string prefix) const {
  // The copy keeps suffix and width, so frame numbers are padded and parsed just as in the
  // original pattern.
  FramePattern pattern = *this;
  pattern.prefix_ = std::move(prefix);
  return pattern;
}

}  // namespace qz::cli
