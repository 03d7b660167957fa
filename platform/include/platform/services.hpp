#pragma once
// The macOS services the engine reaches, bundled for handing around.
#include <platform/apps.hpp>
#include <platform/ax.hpp>
#include <platform/input.hpp>
#include <platform/screens.hpp>
#include <platform/window_server.hpp>

namespace platform {

struct Services {
  ax::Accessibility& ax;
  cg::WindowServer& window_server;
  apps::Registry& apps;
  screens::Screens& screens;
  cg::InputState& input;
};

}  // namespace platform
