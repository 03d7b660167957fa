#pragma once
// The Rules pane's playground scenes.
#include <velloran_agent/playground/playground.hpp>

#include <array>

namespace velloran_agent::map {

// "rules", "rules-drag", "rules-add", "rules-filter", "rules-filter-taken", "rules-default".
extern const std::array<playground::Scene, 6> SCENES;

}  // namespace velloran_agent::map
