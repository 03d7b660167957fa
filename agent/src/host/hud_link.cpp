// Forwards to the HUD driver; the pool lives as long as the app.
#include "hud_link.hpp"

#include <velloran_agent/hud/menu.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/host/app/app.hpp>

namespace velloran_agent::host::hud_link {

std::optional<hud::HudDriver> install(veda::app::App<Ui>& app, bool on, std::uint8_t style, std::uint8_t position,
                                      const velloran::app::bridge::UiBridge& bridge) {
  auto sink = std::make_shared<hud::LiveHudSink>(bridge, app.handle());
  return hud::install(app, on, style, position, std::move(sink));
}

void set_enabled(std::optional<hud::HudDriver>& driver, bool on) {
  if (driver) driver->set_enabled(on);
}
void set_style(std::optional<hud::HudDriver>& driver, std::uint8_t style) {
  if (driver) driver->set_style(style);
}
void set_position(std::optional<hud::HudDriver>& driver, std::uint8_t position) {
  if (driver) driver->set_position(position);
}
void trigger(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudEvent event) {
  if (driver) driver->trigger(event);
}
void trigger_toast(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudToast toast) {
  if (driver) driver->trigger_toast(toast);
}

}  // namespace velloran_agent::host::hud_link
