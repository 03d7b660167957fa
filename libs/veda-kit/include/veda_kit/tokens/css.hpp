#pragma once
// Reading CSS box-shadow text into shadow layers.
#include <veda/el/visuals.hpp>
#include <zevo_zovi/color.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace veda_kit::tokens::css {

// The layer texts, split at commas outside parentheses and trimmed; always one or more.
std::vector<std::string_view> split_layers(std::string_view text);

// The layers with a usable colour, each colour passed through `convert`; never fails.
std::vector<veda::el::visuals::Shadow> box_shadows(std::string_view text,
                                                   const std::function<zevo_zovi::Color(zevo_zovi::Color)>& convert);

}  // namespace veda_kit::tokens::css
