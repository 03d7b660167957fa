#pragma once
// A click-through panel watches the pointer from outside: it polls the pointer at 120 Hz while
// a panel with hit regions shows, observes it again on mouse monitors, flips the panel's
// ignores-mouse flag as the pointer enters and leaves its regions, keeps it off while a press
// is held, and wakes the overlay host when the pointer moved.
#include <veda/el/input/cursor.hpp>
#include <veda/host/platform/macos/hold.hpp>

#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui::panel {
class NativePanel;
class PanelServer;
struct MonitorEvent;
}  // namespace platform::ui::panel

namespace veda::platform::macos::pointer {

// A hit region in window-local points, top-left origin: [x0, y0, x1, y1], right and bottom out.
using Region = std::array<float, 4>;
bool region_contains(const Region& r, float x, float y);
bool any_region_contains(const std::vector<Region>& regions, float x, float y);

// The input mode, as the overlay options number it.
enum class Input : std::uint8_t { Legacy = 0, None = 1, Regions = 2, All = 3 };
std::string_view input_name(Input input);

inline constexpr base::Duration POLL_PERIOD = std::chrono::nanoseconds(8'333'333);

// Whether tracing is on for this value of VEDA_OVERLAY_TRACE_INPUT (null: unset).
bool trace_enabled(const char* value);
// Tracing as the environment says, read once; tests may switch it.
bool& trace_on();
// Where trace lines go: standard error unless a test takes them.
std::function<void(const std::string&)>& trace_sink();

using Waker = std::shared_ptr<const std::function<void()>>;

class PointerState {
 public:
  PointerState(Input input, bool pointer_tracking) : input(input), pointer_tracking(pointer_tracking) {}

  // Replaces the regions; false when they equal the old ones (nothing else changes then).
  bool set_regions(std::vector<Region> regions, bool refresh, base::Instant now);
  // One pointer observation of the panel.
  void observe(::platform::ui::panel::NativePanel& panel, const ::platform::ui::panel::PanelServer& server,
               const Waker& waker, base::Instant now);
  // Feeds the hold and answers where the native edge applies. An event that arrives while a
  // step runs waits for it and is applied right after.
  std::optional<hold::Point> step(const hold::Event& event);
  // When the host must wake next for this panel.
  std::optional<base::Instant> poll_deadline(bool occluded) const;
  // Re-applies or drops the applied cursor for the pointer's place.
  void reapply_cursor(::platform::ui::panel::NativePanel& panel, ::platform::ui::panel::PanelServer& server);
  void trace(const ::platform::ui::panel::NativePanel& panel, const ::platform::ui::panel::PanelServer& server,
             std::string_view source, const ::platform::ui::panel::MonitorEvent* event) const;

  bool captured() const { return !hold::idle(hold_); }
  const hold::Hold& hold() const { return hold_; }
  const std::vector<Region>& regions() const { return regions_; }
  // Whether the panel takes the pointer at that window-local point.
  bool interactive_at(float x, float y) const;

  std::optional<input::cursor::Cursor> cursor;
  // Sets an applied cursor as the system's; none keeps the cursor as it is.
  std::function<void(const input::cursor::Cursor&)> set_cursor;
  std::optional<base::Instant> poll_at;
  std::optional<std::uint32_t> screen;
  std::optional<hold::Point> moved;
  std::optional<hold::Point> last;
  std::optional<hold::Point> release_lost;
  Input input = Input::None;
  std::uint8_t press_pending = 0;  // owned by the overlay input
  bool inside = false;
  bool pointer_tracking = false;

 private:
  hold::Hold hold_;
  std::vector<Region> regions_;
  std::deque<hold::Event> queued_;
  bool stepping_ = false;
};

}  // namespace veda::platform::macos::pointer
