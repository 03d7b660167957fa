#pragma once
// Wheel scrolling: the eased curve an axis follows, and the lock that gives one wheel gesture
// to one owner.
#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/records.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace veda::runtime::scroll::wheel {

struct WheelCurve {
  dovu_diradi::easing::CubicBezier ease;
  double from = 0;
  double to = 0;
  double elapsed = 0;
  double duration = 0;  // 0 when no curve runs
  // The offset the curve last knew; when the stored one differs, someone else moved it.
  double last = 0;
  std::uint8_t fresh = 0;        // started from rest: the first frame does not advance
  std::uint8_t ends_at_end = 0;  // the target is at or beyond the largest offset

  // A curve at rest at `offset`.
  static WheelCurve at_rest(double offset);
  bool running() const { return duration > 0 && elapsed < duration; }
  double value() const;
  double velocity() const;  // points per second
  // Moves the target, keeping the motion continuous; `scale` is device pixels per point.
  // True while the curve runs.
  bool retarget(double target, double scale);
  bool operator==(const WheelCurve&) const = default;
};

// A curve value placed on the device-pixel grid, or on the end when within a pixel of it,
// always within [0, end]. Without a positive scale nothing snaps.
double on_grid_or_end(double value, double end, double scale);

struct WheelLock {
  // What the gesture is locked to: nothing, an element's wheel handler (its key path), the
  // vertical axis, or one area's horizontal axis.
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  struct Vertical {
    bool operator==(const Vertical&) const = default;
  };
  struct Horizontal {
    dovu_diradi::props::NodeId area = 0;
    bool operator==(const Horizontal&) const = default;
  };
  struct Notch {
    dovu_diradi::props::NodeId area = 0;
    std::array<float, 2> pointer{};
    std::uint8_t down = 0;     // the delta was negative
    std::uint8_t running = 2;  // the notch left a curve running; 2 while none was recorded
    double time = 0;
    bool operator==(const Notch&) const = default;
  };

  std::variant<Nothing, std::string, Vertical, Horizontal> target;
  std::uint32_t target_generation = 0;
  Notch last_notch;
  std::uint8_t state = 0;  // 0 Plain, 1 Began, 2 Changed, 3 Ended
  std::uint8_t ended_from = 0;
  // Plain: 1 once the gesture has seen an event, 0 after a restart; otherwise the time of
  // the last event.
  double stamp = 0;
  double plain_at = 0;
  std::uint32_t generation = 0;
  std::uint32_t action_generation = 0;  // the copy queued wheel actions are matched with
  std::uint8_t smooth = 1;
  // The input device as the last events showed it: 0 unknown, 1 notched, 2 smooth; when.
  std::uint8_t device = 0;
  double device_at = 0;

  // Gesture bookkeeping for one wheel event.
  void delta(double now, float dx, float dy);
  // The same while a wheel action of gesture `queued_gesture` may wait in the queue.
  void delta(bool queued, std::uint32_t queued_gesture, double now, float dx, float dy);
  // Starts a new gesture; a target recorded for the queued action's gesture `queued` is kept.
  void restart(bool action_queued, std::uint32_t queued);
  // Records the gesture's target for that generation.
  void set_owner(std::uint32_t gesture, std::variant<Nothing, std::string, Vertical, Horizontal> owner);
  bool operator==(const WheelLock&) const = default;
};

}  // namespace veda::runtime::scroll::wheel
