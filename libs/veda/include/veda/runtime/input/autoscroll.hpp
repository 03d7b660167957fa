#pragma once
// The button-armed pointer autoscroll machine's state.
#include <dovu_diradi/records.hpp>
#include <veda/el/input/canvas_input.hpp>

#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace veda::runtime::input::autoscroll {

struct Autoscroll {
  enum class Mode : std::uint8_t { Idle, Armed, Held };
  Mode mode = Mode::Idle;
  ::veda::input::canvas_input::PointerButton button;  // the holding button, when Held
  std::optional<dovu_diradi::props::NodeId> horizontal;
  std::optional<dovu_diradi::props::NodeId> vertical;
  bool ticking = false;
  std::uint32_t generation = 0;  // a tick of another run is ignored
  float reference_x = 0;         // where it was armed
  float reference_y = 0;
  float pointer_x = 0;  // the last pointer position seen
  float pointer_y = 0;
  double last_tick = 0;
  bool armed_by_press = false;  // the arming press is not released yet
  bool moved = false;           // left the dead zone since arming
  std::uint32_t counter = 0;    // generation numbers are drawn from it
  bool operator==(const Autoscroll&) const = default;
};

using ::veda::input::canvas_input::PointerButton;
using dovu_diradi::props::NodeId;

struct Event {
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
  struct Cancel {};
  struct Reset {};
  std::variant<Arm, Move, Tick, Pause, Hold, Release, Cancel, Reset> v;
};

struct Effect {
  struct Scroll {
    std::optional<NodeId> horizontal;
    std::optional<NodeId> vertical;
    double dx = 0;  // points
    double dy = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Wake {
    double at = 0;
    bool operator==(const Wake&) const = default;
  };
  std::variant<Scroll, Wake> v;
  bool operator==(const Effect&) const = default;
};
using Effects = zevo_zovi::machine::Effects<Effect>;

// Points per second on one axis for the pointer's distance d from the reference: nothing
// within 15 points, then sign(d) x 0.04 x |d|^2.2.
float speed(float d);
// One event; `changed` tells the caller the event was consumed.
std::pair<bool, Effects> step(Autoscroll& state, const Event& event);
// The frame's tick while ticking, or a reset when both targets are gone.
Effects due(Autoscroll& state, bool horizontal_alive, bool vertical_alive, double now);

}  // namespace veda::runtime::input::autoscroll
