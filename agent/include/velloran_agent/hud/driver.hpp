#pragma once
// The HUD's pool of four overlay panels, one per display: which display each serves, and the
// engine's HUD news turned into updates queued on them.
#include <velloran_agent/apps.hpp>
#include <velloran_agent/hud/overlay.hpp>

#include <veda/host/overlay/shared.hpp>
#include <veda/render/prewarm.hpp>
#include <velloran/app/bridge.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veda::app {
template <class S>
class App;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::hud {

inline constexpr std::array<std::string_view, 4> OVERLAY_TITLES = {"Velloran HUD", "Velloran HUD 2", "Velloran HUD 3",
                                                                    "Velloran HUD 4"};
inline constexpr float OVERLAY_WIDTH = 860;
inline constexpr float OVERLAY_HEIGHT = 140;
inline constexpr float OVERLAY_INSET = 12;

struct Panel {
  std::optional<std::string> display;  // none while free
  veda::overlay::OverlayHandle<HudOverlay> handle;
};

struct Panels {
  std::array<Panel, 4> panels;
  apps::Catalog catalog;
  Icons converted;  // the catalog's icons as images, made once per identifier
};

// One display of an event that gets a HUD: its record, where the panel goes, and its id.
struct Target {
  velloran::app::UiHudDisplay display;
  veda::overlay::DisplayTarget where;
  std::optional<std::uint32_t> id;
};

// The targets of an event: its connected displays in event order, else the display holding
// the event's workspace on the main display.
std::vector<Target> targets(const velloran::app::UiHudEvent& event,
                            const std::unordered_map<std::string, std::uint32_t>& display_ids);
// Kept displays stay on their panels; new ones take the first free panel in pool order.
// The answer is each panel's display afterwards.
std::array<std::optional<std::string>, 4> assign_panels(const std::array<std::optional<std::string>, 4>& current,
                                                        const std::vector<Target>& targets);

// A shared handle: copies drive the same pool.
class HudDriver {
 public:
  explicit HudDriver(std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> handles);

  void set_enabled(bool on);
  void set_style(std::uint8_t style);
  void set_position(std::uint8_t position);
  // The same update on every panel, in pool order.
  void each(std::function<bool(HudOverlay&, veda::el::Tx&)> update);
  void trigger(const velloran::app::UiHudEvent& event);
  // Has the screens' change notices reach every panel (`Env::watch_displays`); false when they
  // cannot tell, and the panels keep polling.
  bool watch_displays();
  void trigger_toast(const velloran::app::bridge::UiHudToast& toast);

  // Each panel's display, in pool order.
  std::array<std::optional<std::string>, 4> displays() const;
  std::array<veda::overlay::OverlayHandle<HudOverlay>, 4> handles() const;

 private:
  struct Pool {
    std::mutex mutex;
    Panels panels;
  };
  std::shared_ptr<Pool> pool_;
};

// What the background warm-up at start builds for the panels: the layer pipeline and the
// pinned programs a showing draws with (an application icon's compiles when one first shows).
veda::render::prewarm::Warm panel_warm();

// Registers the four overlays with the app being built and installs the secondary-click
// monitor over them.
HudDriver install(veda::app::App<Ui>& app, bool enabled, std::uint8_t style, std::uint8_t position,
                  std::shared_ptr<HudSink> sink);

}  // namespace velloran_agent::hud
