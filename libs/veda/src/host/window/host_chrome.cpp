// The window's native chrome from its spec: button placement and the custom title bar; the
// system's look settings the runtime follows.
#include <veda/el/labels.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/chrome/chrome.hpp>
#include <veda/host/window/host/host.hpp>

#include <platform/ui/chrome.hpp>
#include <platform/ui/preferences.hpp>

#include <cmath>

namespace veda::window::host {

bool read_system_preferences(runtime::RuntimeCore& core, bool contrast) {
  auto& host = core.host;
  bool changed = false;
  if (contrast) {
    const bool increased = platform::preferences::increased_contrast();
    changed = changed || increased != host.increase_contrast;
    host.increase_contrast = increased;
  }
  const auto a = platform::accent::system_accent();
  std::array<float, 16> accent{};
  std::size_t i = 0;
  for (const auto& c : {a.light, a.dark, a.focus_light, a.focus_dark})
    for (const float v : {c.r, c.g, c.b, c.a}) accent[i++] = v;
  if (accent != host.accent) {
    host.accent = accent;
    changed = true;
  }
  const auto bars = platform::scroll_bars::mac::current();
  const std::array<std::uint8_t, 3> style{bars.overlay, bars.jumps, bars.show};
  if (style != host.scroll_bar_style) {
    host.scroll_bar_style = style;
    changed = true;
  }
  return changed;
}

void read_input_preferences(runtime::RuntimeCore& core) {
  auto& source = ::platform::ui::preferences::current();
  if (const double interval = source.double_click_interval(); interval > 0 && std::isfinite(interval))
    core.host.double_click_interval = interval;
  core.full_keyboard_access = source.full_keyboard_access();
  // Full keyboard access is what lets controls with a press handler take focus.
  core.controls_take_focus = core.full_keyboard_access;
  core.text_keys = source.linux_text_keys() ? dudo_veru::keys::Bindings::Linux : dudo_veru::keys::Bindings::MacOS;
}

bool Host::sync_chrome() {
  if (!win_) return false;
  chrome::LightsPlacement placement;
  if (const auto& inset = options_.chrome.traffic_light_inset) {
    placement.given = 1;
    placement.x = inset->first;
    placement.y = inset->second;
  }
  chrome::CustomBar bar;
  if (const auto& tb = options_.title_bar) {
    bar.tag = tb->traffic_lights ? 1u : 0u;
    bar.bar_height = tb->height;
    if (tb->traffic_lights) {
      bar.x = tb->traffic_lights->first;
      bar.y = tb->traffic_lights->second;
    }
  }
  return chrome::sync_chrome_core(app_->rt_mut(), win_->window->chrome(), placement, bar, labels::RTL.load(std::memory_order_relaxed));
}

void Host::toggle_zoom() {
  if (!win_) return;
  if (auto* c = win_->window->chrome()) c->set_zoomed(!c->zoomed());
}

}  // namespace veda::window::host
