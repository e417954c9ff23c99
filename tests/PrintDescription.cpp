// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the effect's description as JSON, for the checks of what is written outside C++ (the
// editors' descriptions) against it: name, vendor, group, description, the parameters in order
// and the channels in order.
#include <nlohmann/json.hpp>

#include <iostream>

#include "../effect/Description.h"

namespace {

using qz::effect::ParamName;

nlohmann::json Param(const ParamName& id, const char* kind, nlohmann::json default_value) {
  return {{"number", id.number}, {"name", id.name}, {"word", id.word}, {"kind", kind},
          {"default", default_value}};
}

nlohmann::json Slider(const qz::effect::SliderParam& slider) {
  nlohmann::json json = Param(slider.id, "slider", slider.default_value);
  json["valid"] = {slider.valid_min, slider.valid_max};
  json["slider"] = {slider.slider_min, slider.slider_max};
  json["percent"] = slider.percent;
  return json;
}

}  // namespace

int main() {
  namespace effect = qz::effect;
  nlohmann::json channels = nlohmann::json::array();
  for (const effect::ChannelName& channel : effect::kChannelNames)
    channels.push_back({{"word", channel.word}, {"label", channel.label}});
  const nlohmann::json description = {
      {"name", effect::kName},
      {"vendor", effect::kVendor},
      {"group", effect::kGroup},
      {"description", effect::kDescription},
      {"params",
       {Slider(effect::kThresholdParam),
        Param(effect::kChannelParam.id, "channel",
              effect::NamesOf(effect::kChannelParam.default_value).word),
        Param(effect::kInvertParam.id, "checkbox", effect::kInvertParam.default_value),
        Slider(effect::kBlendParam)}},
      {"channels", channels},
  };
  std::cout << description.dump(2) << "\n";
  return 0;
}
