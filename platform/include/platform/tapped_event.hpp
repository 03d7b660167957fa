#pragma once
// A tapped event as data: the one definition every event-tap implementation hands to its
// callbacks (synthetic ones in the simulation, X11 key events on Linux).
#include <platform/event_taps.hpp>

#include <cstdint>
#include <optional>

namespace platform::cg {

class Event {
 public:
  EventTypeCode type = 0;
  Location location;
  std::uint64_t flags = 0;
  std::int64_t key_code = 0;
  std::int64_t autorepeat = 0;
  // What AppKit makes of it; none: the event cannot become an AppKit event.
  std::optional<GestureEvent> appkit;
};

}  // namespace platform::cg
