#pragma once
// The HUD's pool of overlays, one per display.
namespace velloran_agent::hud {

// Least form until the overlay pool is built.
class HudDriver {};

}  // namespace velloran_agent::hud
