#pragma once
// Reconciles the left-button edges a panel's local mouse monitor sees with the native edges
// the windowing layer delivers. A click-through panel flips its ignores-mouse flag as the
// pointer moves, so a native press or release can be missed, late or at a stale point; the
// machine says where to apply a native edge and when a release will never come.
#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

namespace veda::platform::macos::hold {

// Points from the window's top-left corner.
using Point = std::array<float, 2>;

// One monitor-seen edge.
struct Click {
  std::uint32_t lost = 0;  // 1: a press that followed another press with no release between
  std::optional<Point> from;  // where the pointer was at that earlier press
  Point at{};
  bool down = false;
  static Click up(Point at) { return Click{0, std::nullopt, at, false}; }
  bool operator==(const Click&) const = default;
};

struct Idle {
  std::deque<Point> ups;
  bool operator==(const Idle&) const = default;
};
struct Pressed {
  std::deque<Click> clicks;
  Point at{};
  bool operator==(const Pressed&) const = default;
};
struct Lifted {
  std::deque<Click> clicks;
  base::Instant since;
  Point at{};
  bool operator==(const Lifted&) const = default;
};
struct Down {
  std::deque<Click> clicks;
  Point at{};
  bool operator==(const Down&) const = default;
};
using Hold = std::variant<Idle, Pressed, Lifted, Down>;

struct Button {
  Point at{};
  bool down = false;
  bool hit = false;
};
struct Native {
  bool pressed = false;
};
struct Moved {};
struct Released {};
struct Sample {
  base::Instant time;
  Point at{};
  bool left_down = false;
};
struct Reattached {
  std::optional<Point> last;
};
struct Reset {};
using Event = std::variant<Button, Native, Moved, Released, Sample, Reattached, Reset>;

struct At {
  Point point{};
  bool operator==(const At&) const = default;
};
struct ReleaseLost {
  Point point{};
  bool operator==(const ReleaseLost&) const = default;
};
using Effect = std::variant<At, ReleaseLost>;
using Effects = zevo_zovi::machine::Effects<Effect>;

Effects step(Hold& hold, const Event& event);
// When a lifted press counts as released without its native release: 0.1 s after the sample
// that saw the button up, 2 s when the monitor had seen the release. None unless Lifted.
std::optional<base::Instant> settle_deadline(const Hold& hold);
inline bool idle(const Hold& hold) { return std::holds_alternative<Idle>(hold); }

}  // namespace veda::platform::macos::hold
