#pragma once
// The pointer autoscroll machine's step: one event in, whether it was consumed and the
// scrolls and wakes it asks for out; and the per-frame tick.
#include <veda/runtime/input/autoscroll.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda::runtime::input::autoscroll {

using ::veda::input::canvas_input::PointerButton;
using NodeId = dovu_diradi::props::NodeId;

struct Arm {
  std::optional<NodeId> horizontal;
  std::optional<NodeId> vertical;
  float x = 0;
  float y = 0;
  double time = 0;
};
struct Move {
  float x = 0;
  float y = 0;
  double time = 0;
};
struct Tick {
  double time = 0;
  std::uint32_t generation = 0;
};
struct Pause {};
struct Hold {
  PointerButton button;
};
struct Release {
  PointerButton button;
};
struct Cancel {};  // key input
struct Reset {};
using Event = std::variant<Arm, Move, Tick, Pause, Hold, Release, Cancel, Reset>;

struct Scroll {
  std::optional<NodeId> horizontal;
  std::optional<NodeId> vertical;
  double dx = 0;
  double dy = 0;
  bool operator==(const Scroll&) const = default;
};
struct Wake {
  double at = 0;
  bool operator==(const Wake&) const = default;
};
using Effect = std::variant<Scroll, Wake>;
using Effects = zevo_zovi::machine::Effects<Effect>;

struct Step {
  bool changed = false;  // the event was consumed: a release that stopped autoscroll is no click
  Effects effects;
};

// Points per second on one axis at `d` points from the reference: nothing within 15 points.
float speed(float d);
Step step(Autoscroll& state, const Event& event);
// The frame's tick while ticking, when a target still scrolls (`scrolls` answers for a node);
// both targets gone resets the machine.
template <class Scrolls>
Effects due(Autoscroll& state, Scrolls scrolls, double now) {
  if (state.mode != Autoscroll::Mode::Armed || !state.ticking) return {};
  if ((state.horizontal && scrolls(*state.horizontal)) || (state.vertical && scrolls(*state.vertical)))
    return step(state, Tick{now, state.generation}).effects;
  (void)step(state, Reset{});
  return {};
}

}  // namespace veda::runtime::input::autoscroll
