#pragma once
// The state of pointer, buttons and keys as the window server's event sources keep it.
#include <cstdint>
#include <optional>

namespace platform::cg {

enum class EventSourceState : std::int32_t { CombinedSession = 0, HidSystem = 1 };
enum class MouseButton : std::uint32_t { Left = 0, Right = 1, Center = 2 };
enum class EventType : std::uint32_t { LeftMouseDown = 1, RightMouseDown = 3, KeyDown = 10, FlagsChanged = 12 };

// Modifier bits of the flags state.
inline constexpr std::uint64_t FLAG_MASK_SHIFT = 0x20000;
inline constexpr std::uint64_t FLAG_MASK_CONTROL = 0x40000;
inline constexpr std::uint64_t FLAG_MASK_ALTERNATE = 0x80000;
inline constexpr std::uint64_t FLAG_MASK_COMMAND = 0x100000;

// A pointer location in global points, top-left origin.
struct Location {
  double x = 0;
  double y = 0;
  bool operator==(const Location&) const = default;
};

class InputState {
 public:
  virtual ~InputState() = default;
  // Where a fresh event would say the pointer is; absent when no event can be made.
  virtual std::optional<Location> pointer_location() = 0;
  virtual bool button_state(EventSourceState state, MouseButton button) = 0;
  // Seconds since the last event of the type (large when there was none).
  virtual double seconds_since_last_event_type(EventSourceState state, EventType type) = 0;
  virtual std::uint64_t flags_state(EventSourceState state) = 0;
  // Moves the pointer there without posting an event and re-associates mouse and cursor,
  // so the next mouse movement starts from the new place; false when it did not move.
  virtual bool warp_pointer(Location location) = 0;
};

}  // namespace platform::cg
