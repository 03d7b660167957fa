// The window's native chrome from its spec: button placement and the custom title bar.
#include <veda/labels.hpp>
#include <veda/window/chrome/chrome.hpp>
#include <veda/window/host/host.hpp>

#include <platform/ui/chrome.hpp>

namespace veda::window::host {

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
