#pragma once
// The non-activating floating panel an overlay (or a panel-style window) shows in: made from
// the window the windowing layer created (the shell, never shown), carrying the panel's
// presence (show, hide, fades, prewarm) and its pointer state (regions, polling, monitors).
#include <veda/host/platform/macos/geometry.hpp>
#include <veda/host/platform/macos/pointer.hpp>
#include <veda/host/platform/macos/presentation.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Window;
namespace panel {
class NativePanel;
class PanelServer;
}  // namespace panel
}  // namespace platform::ui

namespace veda::platform::macos::panel_bridge {
class Registration;
}

namespace veda::platform::macos {

// The overlay options a panel is adopted with.
struct PanelOptions {
  geometry::OverlayOptions target;
  bool pointer_tracking = false;
  bool capture_hidden = false;
  bool takes_keyboard = false;
  bool prepare_early = false;
  bool panel_flag = false;  // kept, not read here
  std::uint8_t level_offset = 0;
  pointer::Input input = pointer::Input::Legacy;
};

// What a window spec asks of a panel window.
struct PanelWindowSettings {
  bool hidden_at_start = false;
  std::optional<bool> capture_excluded;
  std::optional<bool> shadow;
  std::optional<std::int64_t> level;
  std::optional<std::uint64_t> collection_behavior;
};

class Panel {
 public:
  // The panel for an overlay or panel window; none (the shell left as it was) when it cannot
  // be made: off the main thread, no panel from the server, or a number below 1.
  static std::optional<Panel> adopt_kind(::platform::ui::panel::PanelServer& server,
                                         std::shared_ptr<::platform::ui::Window> shell, bool interactive,
                                         const PanelOptions& options, pointer::Waker waker, bool as_window,
                                         float width, float height);
  static std::optional<Panel> adopt_window(::platform::ui::panel::PanelServer& server,
                                           std::shared_ptr<::platform::ui::Window> shell,
                                           const PanelWindowSettings& settings, float width, float height);
  Panel(Panel&&) noexcept;
  Panel& operator=(Panel&&) noexcept;
  Panel(const Panel&) = delete;
  ~Panel();

  // Moves the panel to the overlay rectangle on its current screen; nothing when it is there.
  void place(const geometry::OverlayLayout& layout, const geometry::OverlayOptions& options, base::Instant now);
  bool occluded() const;
  // Repairs a panel whose content was taken away, and tells the pointer state.
  void keep_view();

  void show(presence::Fade fade, base::Instant now);
  void hide(presence::Fade fade);
  presentation::Prewarm prewarm();
  void set_capture_exclusion(bool excluded);

  void set_regions(std::vector<pointer::Region> regions, base::Instant now);
  // Once per loop turn of a shown overlay.
  void observe_pointer(base::Instant now, bool unoccluded);
  void pointer_released(base::Instant now);
  void refresh_monitors(base::Instant now);
  void set_pointer_tracking(bool on, base::Instant now);
  // The window server's own per-turn work (fade steps, monitor events) and when it is due.
  void pump_server(base::Instant now);
  std::optional<base::Instant> server_deadline() const;

  const std::shared_ptr<::platform::ui::panel::NativePanel>& native() const { return panel_; }
  const std::shared_ptr<::platform::ui::Window>& shell() const { return window_; }
  const std::shared_ptr<pointer::PointerState>& pointer() const { return pointer_; }
  const presentation::Cell& presence() const { return presence_; }
  bool shown_or_fading_in() const { return presence_->presence.shown_or_fading_in(); }
  bool monitors_installed() const { return monitors_.size() == 2; }
  std::size_t monitor_count() const { return monitors_.size(); }
  const PanelOptions& options() const { return options_; }
  bool capture_hidden() const { return presence_->presence.capture_excluded; }

 private:
  Panel() = default;
  void remove_monitors();
  void observe(const pointer::Waker& waker, base::Instant now);
  void update_poll(base::Instant now);
  // Whether the regions need the pointer polled: not when the installed monitors already see
  // every move and edge, so a still pointer costs no turns.
  bool polls(const pointer::PointerState& p) const;

  std::unique_ptr<panel_bridge::Registration> bridge_;
  PanelOptions options_;
  std::shared_ptr<pointer::PointerState> pointer_;
  presentation::Cell presence_;
  std::shared_ptr<::platform::ui::panel::NativePanel> panel_;
  std::shared_ptr<::platform::ui::Window> window_;
  ::platform::ui::panel::PanelServer* server_ = nullptr;
  std::vector<std::uint64_t> monitors_;
  pointer::Waker waker_;
};

}  // namespace veda::platform::macos
