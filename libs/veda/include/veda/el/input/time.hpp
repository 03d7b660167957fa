#pragma once
// The arrival time of the host event being handled on this thread.
#include <base/clock.hpp>

#include <cstdint>
#include <optional>

namespace platform::ui {
struct WindowEvent;
}

namespace veda::input::time {

// Set while a host event is handled, and while an action queued during one runs; absent
// otherwise. Every queued input action is stamped with it. One per thread.
std::optional<base::Instant>& current();
// When the host event being handled was received; one per thread.
std::optional<base::Instant>& last();

// The window events whose arrival is tracked, by category. Pointer entering and pan
// gestures are not tracked.
enum class EventKind : std::uint8_t {
  Key,  // key input, modifier changes and input-method events
  Pointer,
  Wheel,
  Pinch,
  Rotate,
  SmartMagnify,
  Untracked,
};

// What `arrived` replaced, for the host to put back once the event is handled.
struct Previous {
  bool changed = false;  // false: the event was not tracked and nothing was replaced
  std::optional<base::Instant> value;
};

// Records the arrival of the event in hand. `age` is how long before `now` the windowing
// layer stamped the event (system uptime minus the event's timestamp) when it tells; an age
// that is negative, not finite or reaches before the clock's start gives `now`.
Previous arrived(EventKind kind, base::Instant now, std::optional<double> age = std::nullopt);
// Puts back what `arrived` replaced.
void restore(const Previous& previous);

// When a window event arrived, when the window server stamped it.
std::optional<base::Instant> arrived(const ::platform::ui::WindowEvent& event);
// The arrival of the last window event handled on this thread that carried one.
std::optional<base::Instant>& last_arrival();

}  // namespace veda::input::time
