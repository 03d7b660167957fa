#pragma once
// Non-activating floating panels as the window server keeps them, and the pointer as the
// panels watch it from outside: its location, the pressed buttons, and mouse monitors for
// events that go to other applications (global) and to this one (local). Global points with
// a bottom-left origin, as everywhere at the loop's interface.
#include <platform/screens.hpp>
#include <platform/ui/loop.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::panel {

// The non-activating-panel style bit, and what an overlay panel joins.
inline constexpr std::uint64_t STYLE_NON_ACTIVATING = 0x80;
inline constexpr std::uint64_t COLLECTION_OVERLAY = 0x40151;
inline constexpr std::uint64_t COLLECTION_JOINS_ALL_SPACES = 0x1;
// The status-window level every overlay panel sits on, plus its own offset.
inline constexpr std::int64_t STATUS_LEVEL = 25;
inline constexpr std::int64_t FLOATING_LEVEL = 3;
// Left down, left up, moved, left dragged, right dragged, other dragged.
inline constexpr std::uint64_t MONITOR_MASK = 0x80000e6;

// How a panel is made. Kept as data so a test can read what was asked.
struct PanelSettings {
  std::uint64_t style_mask = STYLE_NON_ACTIVATING;
  bool can_become_key = false;
  bool as_window = false;  // a panel-style window rather than an overlay
  bool released_when_closed = false;
  bool floating = true;
  bool becomes_key_only_if_needed = true;
  bool hides_on_deactivate = false;
  bool has_shadow = false;
  bool opaque = false;
  std::uint64_t collection_behavior = COLLECTION_OVERLAY;
  std::int64_t level = STATUS_LEVEL;
  double alpha = 1;
  bool ignores_mouse = true;
  bool accepts_mouse_moved = true;
  std::uint8_t animation_behavior = 0;  // 2: none
  bool operator==(const PanelSettings&) const = default;
};

// One event a mouse monitor saw.
struct MonitorEvent {
  std::uint8_t type = 0;  // 1 left down, 2 left up, 5 moved, 6 left dragged, 7 right dragged, 27 other dragged
  std::uint64_t window_number = 0;  // the window the event went to; 0 when none of ours
  std::array<double, 2> location_in_window{};  // bottom-left origin, points
  std::uint64_t modifier_flags = 0;  // the cg::FLAG_MASK_* bits held at the event
  bool operator==(const MonitorEvent&) const = default;
};
using MonitorHandler = std::function<void(const MonitorEvent&)>;

class NativePanel {
 public:
  virtual ~NativePanel() = default;
  // Above 0 once the server knows the panel.
  virtual std::uint64_t window_number() const = 0;
  virtual const PanelSettings& settings() const = 0;
  virtual screens::AppKitRect frame() const = 0;
  virtual void set_frame(const screens::AppKitRect& frame) = 0;
  virtual bool is_visible() const = 0;
  // Whether the panel shows on the space the user is on.
  virtual bool on_active_space() const = 0;
  // Shown without activating the app.
  virtual void order_front_regardless() = 0;
  virtual void order_out() = 0;
  virtual double alpha() const = 0;
  virtual void set_alpha(double alpha) = 0;
  // Animates the alpha; `done` runs on the loop's thread when the animation ends.
  virtual void animate_alpha(double alpha, double seconds, std::function<void()> done) = 0;
  virtual bool ignores_mouse() const = 0;
  virtual void set_ignores_mouse(bool ignores) = 0;
  virtual std::uint8_t sharing_type() const = 0;  // 0 kept out of screen captures, 1 read-only
  virtual void set_sharing_type(std::uint8_t type) = 0;
  virtual std::uint64_t collection_behavior() const = 0;
  virtual void set_collection_behavior(std::uint64_t bits) = 0;
  virtual std::int64_t level() const = 0;
  virtual void set_level(std::int64_t level) = 0;
  virtual void set_has_shadow(bool on) = 0;
  // The window server's occlusion bits (OCCLUSION_VISIBLE when on screen).
  virtual std::uint32_t occlusion() const = 0;
  virtual bool is_key() const = 0;
  virtual void make_key() = 0;
  virtual void resign_key() = 0;
  // The display number of the screen the panel is on; none off every screen.
  virtual std::optional<std::uint32_t> screen_number() const = 0;
  // A panel window copies its shell's title.
  virtual void set_title(const std::string& title) = 0;
};

// The panels of one window server and the pointer they watch (loop thread only).
class PanelServer {
 public:
  virtual ~PanelServer() = default;
  // A panel that takes over what the shell window shows; the reason when it cannot.
  virtual std::expected<std::shared_ptr<NativePanel>, std::string> make_panel(Window& shell,
                                                                              const PanelSettings& settings) = 0;
  virtual std::vector<screens::Screen> screens() const = 0;
  // The pointer in global points, bottom-left origin.
  virtual std::array<double, 2> mouse_location() const = 0;
  // Bit 0 left, bit 1 right, bit 2 other.
  virtual std::uint32_t pressed_buttons() const = 0;
  // A token, or none when the server installed nothing.
  virtual std::optional<std::uint64_t> add_global_monitor(std::uint64_t mask, MonitorHandler handler) = 0;
  virtual std::optional<std::uint64_t> add_local_monitor(std::uint64_t mask, MonitorHandler handler) = 0;
  virtual void remove_monitor(std::uint64_t token) = 0;
  // Whether the installed monitors see every pointer move and button edge (then a panel need
  // not poll the pointer).
  virtual bool monitors_see_motion() const { return false; }
  // The system's default (arrow) cursor.
  virtual void set_default_cursor() {}
  // The server's own work on the loop's thread, once a turn: the alpha steps of running fades,
  // their completions, and the monitor events seen since the last turn. None by default.
  virtual void pump(base::Instant) {}
  // When the loop must turn again for that work; none while nothing runs.
  virtual std::optional<base::Instant> pump_deadline() const { return std::nullopt; }
};

}  // namespace platform::ui::panel
