#pragma once
// The host's calls into the HUD driver, kept in one place: the interface state and the
// poll hook reach the overlays only through these.
#include <velloran_agent/hud/driver.hpp>

#include <velloran/app/bridge.hpp>

#include <cstdint>
#include <optional>

namespace veda::app {
template <class S>
class App;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::host::hud_link {

// The four overlays on the app, with the HUD sink over the bridge; none while the pool
// cannot be built.
std::optional<hud::HudDriver> install(veda::app::App<Ui>& app, bool on, std::uint8_t style, std::uint8_t position,
                                      const velloran::app::bridge::UiBridge& bridge);

void set_enabled(std::optional<hud::HudDriver>& driver, bool on);
void set_style(std::optional<hud::HudDriver>& driver, std::uint8_t style);        // 0 layouts, 1 icons
void set_position(std::optional<hud::HudDriver>& driver, std::uint8_t position);  // 0 bottom, 1 top
void trigger(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudEvent event);
void trigger_toast(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudToast toast);

}  // namespace velloran_agent::host::hud_link
