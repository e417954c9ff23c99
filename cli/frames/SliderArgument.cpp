// SPDX-License-Identifier: GPL-2.0-or-later
// Slider values and ramps parsed from the command line, and their value at each frame.
#include "SliderArgument.h"

#include <charconv>

#include "../../effect/Values.h"
#include "../../support/ToolError.h"

namespace qz::cli {

namespace {

double ParseUnitValue(std::string_view flag, std::string_view text, bool allow_percent) {
  // Where percent is not allowed, the sign stays in `number`, from_chars stops before it, and the
  // text is refused as not a number.
  const bool percent = allow_percent && !text.empty() && text.back() == '%';
  const std::string_view number = percent ? text.substr(0, text.size() - 1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  const std::string quoted = "'" + std::string(text) + "'";
  const std::string expected = allow_percent ? "a value from 0 to 1 or 0% to 100%"
                                             : "a value from 0 to 1";
  if (number.empty() || error != std::errc() || end != number.data() + number.size())
    throw UsageError(std::string(flag) + ": " + quoted + " is not a number; give " + expected);
  // Scaled before the range test, so one test serves both forms: "25%" becomes 0.25 and "150%"
  // becomes 1.5, which is refused.
  if (percent) value /= 100;
  // Written as a negation so that NaN, which from_chars can parse from "nan", fails too.
  if (!(value >= 0 && value <= 1))
    throw UsageError(std::string(flag) + ": " + quoted + " is out of range; give " + expected);
  return value;
}

}  // namespace

SliderArgument ParseSlider(std::string_view flag, std::string_view text, bool allow_percent) {
  // Only the first colon splits, so "0:1:0" fails on its second half, "1:0". Each half carries its
  // own percent sign, and "25%:0.75" is accepted when percent is allowed.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    const double value = ParseUnitValue(flag, text, allow_percent);
    return {value, value, false};
  }
  return {ParseUnitValue(flag, text.substr(0, colon), allow_percent),
          ParseUnitValue(flag, text.substr(colon + 1), allow_percent), true};
}

qz::minihost::ParamValue SliderValue(const SliderArgument& slider, A_long first_time,
                                 A_long last_time) {
  using qz::effect::ToFixed;
  // When both times are equal, two keys would fall on the same time, so a ramp such as "0.2:0.8"
  // becomes the constant 0.2 and its end value is not used.
  if (!slider.ramp || first_time == last_time) return ToFixed(slider.first);
  return qz::minihost::ParamValue::Keyframed(
      {{first_time, ToFixed(slider.first)}, {last_time, ToFixed(slider.last)}});
}

}  // namespace qz::cli
