#pragma once
// The settings panes' story scenes: each puts a fresh playground state into one prepared
// look of the General, Layout, Workspaces, Shortcuts, Labs or Activity pane.
#include <velloran_agent/playground/playground.hpp>

#include <array>

namespace velloran_agent::panes {

extern const std::array<playground::Scene, 21> SCENES;

}  // namespace velloran_agent::panes

namespace velloran_agent::activity {

extern const std::array<playground::Scene, 1> SCENES;

}  // namespace velloran_agent::activity
