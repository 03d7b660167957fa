#pragma once
// Engine requests from the settings window: only with a bridge, never in the playground.
#include <velloran_agent/ui.hpp>

namespace velloran_agent::panes {

inline void send(Ui& ui, velloran::app::bridge::UiRequest request) {
  if (ui.bridge && !ui.in_playground) ui.bridge->send(std::move(request));
}

}  // namespace velloran_agent::panes
