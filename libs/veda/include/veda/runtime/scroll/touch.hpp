#pragma once
// Touch scrolling: the one touch-scroll gesture of a runtime as a pure state machine.
#include <dovu_diradi/records.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace veda::runtime::scroll::touch {

using dovu_diradi::props::NodeId;

enum class TouchPhase : std::uint8_t { Pending = 0, Dragging = 1, Coasting = 2, Idle = 255 };

struct TouchScroll {
  TouchPhase phase = TouchPhase::Idle;
  bool horizontal = false;
  NodeId owner = 0;
  double base = 0;  // the owner's offset when the gesture took it
  bool operator==(const TouchScroll&) const = default;
};

// An area with its offset on the axis.
using AreaAt = std::optional<std::pair<NodeId, double>>;

struct TouchEvent {
  struct Down {
    AreaAt horizontal_area;
    AreaAt vertical_area;
  };
  struct Pan {
    AreaAt horizontal_area;
    AreaAt vertical_area;
    bool sideways = false;
  };
  struct Lift {
    std::optional<NodeId> area;
    float velocity = 0;
  };
  struct Move {
    NodeId area = 0;
    float delta = 0;  // the finger's travel along the axis since the touch began
  };
  struct Tick {
    NodeId area = 0;
    double largest = 0;
    float dt = 0;
    bool horizontal = false;
  };
  struct Settled {
    bool moving = false;
  };
  std::variant<Down, Pan, Lift, Move, Tick, Settled> v;
};

struct TouchEffect {
  enum class Kind : std::uint8_t { CatchVertical, CatchHorizontal, Release, DragTo, Hold, Advance };
  Kind kind = Kind::CatchVertical;
  bool horizontal = false;
  float value = 0;  // velocity, delta or dt
  NodeId area = 0;
  double offset = 0;  // base or largest offset
  bool operator==(const TouchEffect&) const = default;
};

using Effects = zevo_zovi::machine::Effects<TouchEffect>;

// One event; changes nothing but the state.
Effects step(TouchScroll& state, const TouchEvent& event);

}  // namespace veda::runtime::scroll::touch
