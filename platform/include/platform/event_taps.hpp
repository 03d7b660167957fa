#pragma once
// Event taps: listening to the session's input events without taking them, the fields
// of a tapped event and the AppKit view of a gesture event (its touches).
#include <platform/input.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::cg {

enum class TapLocation : std::uint32_t { Hid = 0, Session = 1, AnnotatedSession = 2 };
enum class TapPlacement : std::uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class TapOptions : std::uint32_t { Default = 0, ListenOnly = 1 };

// Event types as the window server numbers them.
using EventTypeCode = std::uint32_t;
inline constexpr EventTypeCode EVENT_LEFT_MOUSE_DOWN = 1;
inline constexpr EventTypeCode EVENT_LEFT_MOUSE_UP = 2;
inline constexpr EventTypeCode EVENT_LEFT_MOUSE_DRAGGED = 6;
inline constexpr EventTypeCode EVENT_KEY_DOWN = 10;
inline constexpr EventTypeCode EVENT_KEY_UP = 11;
inline constexpr EventTypeCode EVENT_GESTURE = 29;
// Not events: notices to a tap that the system switched it off.
inline constexpr EventTypeCode EVENT_TAP_DISABLED_BY_TIMEOUT = 0xFFFFFFFE;
inline constexpr EventTypeCode EVENT_TAP_DISABLED_BY_USER_INPUT = 0xFFFFFFFF;

using EventMask = std::uint64_t;
constexpr EventMask event_mask_bit(EventTypeCode type) { return EventMask{1} << type; }

enum class EventField : std::uint32_t { KeyboardEventAutorepeat = 8, KeyboardEventKeycode = 9 };

class Event;  // an implementation's event
using EventRef = const Event*;
class TapProxyObject;
using TapProxy = TapProxyObject*;
// Runs on the thread whose run loop serves the tap; returns the event to pass on.
using EventTapCallback = EventRef (*)(TapProxy proxy, EventTypeCode type, EventRef event, void* user_info);

// The tap's port and its run-loop source; both are released with their last reference.
class MachPort {
 public:
  virtual ~MachPort() = default;
};
using MachPortRef = std::shared_ptr<MachPort>;
class TapRunLoopSource {
 public:
  virtual ~TapRunLoopSource() = default;
};
using TapRunLoopSourceRef = std::shared_ptr<TapRunLoopSource>;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };
// One finger on the trackpad; x and y are fractions of its width and height, x growing right.
struct Touch {
  TouchPhase phase = TouchPhase::Began;
  double x = 0;
  double y = 0;
  bool operator==(const Touch&) const = default;
};
// A gesture event as AppKit builds it from the tapped event.
struct GestureEvent {
  double timestamp = 0;  // seconds
  std::vector<Touch> touches;
};

class EventTaps {
 public:
  virtual ~EventTaps() = default;
  // Null when the system refuses (without the Accessibility permission).
  virtual MachPortRef tap_create(TapLocation location, TapPlacement placement, TapOptions options, EventMask mask,
                                 EventTapCallback callback, void* user_info) = 0;
  // Null when none can be made.
  virtual TapRunLoopSourceRef create_run_loop_source(const MachPortRef& port) = 0;
  // Whether the main run loop can be reached.
  virtual bool main_run_loop_available() = 0;
  // Adds to or removes from the main run loop in its common modes.
  virtual void add_to_main_run_loop(const TapRunLoopSourceRef& source) = 0;
  virtual void remove_from_main_run_loop(const TapRunLoopSourceRef& source) = 0;
  virtual void tap_enable(const MachPortRef& port, bool enable) = 0;
  // The port delivers nothing more.
  virtual void invalidate(const MachPortRef& port) = 0;

  virtual std::int64_t integer_value_field(EventRef event, EventField field) = 0;
  virtual std::uint64_t flags(EventRef event) = 0;
  // Global points, top-left origin.
  virtual Location location(EventRef event) = 0;
  // None when the event cannot become an AppKit event.
  virtual std::optional<GestureEvent> gesture_event(EventRef event) = 0;
  // The buttons AppKit reports down right now, one bit each.
  virtual std::uint32_t pressed_mouse_buttons() = 0;
};

}  // namespace platform::cg
