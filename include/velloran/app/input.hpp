#pragma once
// What the main thread makes of mouse and keyboard input before the worker sees it: a
// bounded queue of waiting input, the drag tracker that tells a window move from a
// resize, and the hover tracker that reports a pointer once it rests.
#include <velloran/app/carried.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <platform/services.hpp>

#include <base/clock.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::app::input {

// A position in whole points, global top-left coordinates.
struct Pointer {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Pointer&) const = default;
};

// Window number to window-server frame.
using FrameMap = std::unordered_map<std::uint32_t, geometry::Rect>;

// One waiting input: a finished drag or a user action.
class QueuedInput {
 public:
  struct Drag {
    GestureOutcome outcome;
    bool operator==(const Drag&) const = default;
  };
  struct Action {
    WorkerAction action;
    bool operator==(const Action&) const = default;
  };
  using Value = std::variant<Drag, Action>;

  QueuedInput(GestureOutcome outcome) : value_(Drag{std::move(outcome)}) {}
  QueuedInput(WorkerAction action) : value_(Action{std::move(action)}) {}

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // What the worker receives for it: an action runs, a drag is applied as final.
  WorkerCommand command(DisplayOutputs outputs) const;
  bool operator==(const QueuedInput&) const = default;

 private:
  Value value_;
};

inline constexpr std::size_t INPUT_QUEUE_LIMIT = 64;
inline constexpr std::string_view INPUT_QUEUE_FULL = "Input queue full; command was not queued";

// First in, first out, at most INPUT_QUEUE_LIMIT entries, so a stalled worker cannot make
// the main thread grow without bound.
class InputQueue {
 public:
  // False when the queue is full; the input is dropped.
  bool push(QueuedInput input);
  // The oldest entry; none when empty.
  const QueuedInput* front() const;
  void pop_front();
  void clear();
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<std::optional<QueuedInput>, INPUT_QUEUE_LIMIT> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// A window that was under the pointer when the button went down.
struct Candidate {
  geometry::Rect frame;  // at the press
  model::PhysicalWindowId window;
  // Both only ever become true during one press.
  bool moved = false;
  bool resized = false;

  // Judges the window's current frame against its frame at the press.
  std::optional<GestureOutcome> classify(const geometry::Rect& current, std::optional<Pointer> pointer,
                                         const PointerExtent& extent, std::optional<Pointer> delta,
                                         base::Instant pressed_at);
  bool operator==(const Candidate&) const = default;
};

// Watches one left-button press on windows.
struct GestureTracker {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Pressed {
    bool operator==(const Pressed&) const = default;
  };
  // The candidate the drag acts on.
  struct Chosen {
    std::size_t index = 0;
    bool operator==(const Chosen&) const = default;
  };

  std::variant<Idle, Pressed, Chosen> state;
  std::vector<Candidate> candidates;  // in the window server's order
  std::optional<GestureOutcome> last_preview;
  base::Instant pressed_at;
  PointerExtent extent;
  std::optional<Pointer> press_pointer;

  bool idle() const { return std::holds_alternative<Idle>(state); }
  void reset() { *this = GestureTracker{}; }

  // The press edge: the windows under the pointer, front to back.
  void begin_pressed(const std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>>& windows,
                     std::optional<Pointer> pointer, base::Instant now);
  // The button is still held: the pointer widens the extent.
  void held(std::optional<Pointer> pointer);
  // The release edge; always leaves the tracker idle.
  std::optional<GestureOutcome> finish(const FrameMap& frames, std::optional<Pointer> pointer);
  // A drag preview while the button is held; none when it equals the last one handed out.
  std::optional<GestureOutcome> preview(const FrameMap& frames, std::optional<Pointer> pointer);

 private:
  std::optional<GestureOutcome> judge(const FrameMap& frames, std::optional<Pointer> pointer,
                                      const PointerExtent& extent, bool choose);
};

// Whether a user action from the action channel may be queued: a swipe needs the right
// finger count and no drag in progress or just ended.
bool admits_action(platform::cg::InputState& input, const WorkerAction& action, bool four_finger_swipe,
                   const GestureTracker& gesture, bool button_was_down);

inline constexpr base::Duration HOVER_REST = std::chrono::milliseconds(150);

// Reports a pointer once it has rested HOVER_REST after moving.
struct HoverTracker {
  Pointer point;
  std::optional<base::Instant> since;
  bool armed = false;

  void reset() {
    since.reset();
    armed = false;
  }
  std::optional<Pointer> observe(std::optional<Pointer> pointer, base::Instant now);
};

// --- The tick's mouse handling, on the main thread.

// The left button, as the hardware sources together report it.
bool left_button_down(platform::cg::InputState& input);
// Any of the left, right or middle buttons.
bool any_button_down(platform::cg::InputState& input);
// The pointer in whole points; none when no event can be made.
std::optional<Pointer> pointer(platform::cg::InputState& input);

// What one tick's look at the left button found.
struct MouseSample {
  bool down = false;     // the left button is down now
  bool released = false;  // it was down at the previous tick and is up now
  std::optional<Pointer> pointer;  // read only while the button is or was down
  std::optional<GestureOutcome> outcome;  // the finished drag of a release
};

// Press, hold and release of the left button, given its state at the previous tick.
MouseSample track_mouse(platform::Services& services, GestureTracker& gesture, bool button_was_down,
                        base::Instant now);
// A changed drag preview; reads the window-server frames, so call it only while the
// button is held, the worker is free, nothing is queued and the tracker is not idle.
std::optional<GestureOutcome> drag_preview(platform::Services& services, GestureTracker& gesture,
                                           std::optional<Pointer> pointer);
// Hover focus: the action for the window under a pointer that came to rest, if any.
std::optional<WorkerAction> track_hover(platform::Services& services, HoverTracker& hover,
                                        const GestureTracker& gesture, bool button_down, bool button_was_down,
                                        base::Instant now);

}  // namespace velloran::app::input
