// The driver is still a bare pool: each call is dropped until its overlays can take it.
#include "hud_link.hpp"

namespace velloran_agent::host::hud_link {

std::optional<hud::HudDriver> install(veda::app::App<Ui>&, bool, std::uint8_t, std::uint8_t,
                                      const velloran::app::bridge::UiBridge&) {
  return std::nullopt;
}

void set_enabled(std::optional<hud::HudDriver>& driver, bool) {
  if (!driver) return;
}
void set_style(std::optional<hud::HudDriver>& driver, std::uint8_t) {
  if (!driver) return;
}
void set_position(std::optional<hud::HudDriver>& driver, std::uint8_t) {
  if (!driver) return;
}
void trigger(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudEvent) {
  if (!driver) return;
}
void trigger_toast(std::optional<hud::HudDriver>& driver, velloran::app::bridge::UiHudToast) {
  if (!driver) return;
}

}  // namespace velloran_agent::host::hud_link
