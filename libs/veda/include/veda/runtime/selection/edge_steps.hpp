#pragma once
// The steps of edge auto-scroll while a selection is dragged against a scroller's edge: a
// pure machine over `EdgeScroll`, and the runtime's side that finds the edge and carries out
// what the machine asks for.
#include <veda/runtime/selection/edge_scroll.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::selection::selectable::edge_scroll {

struct EdgeEvent {
  struct Due {
    std::optional<EdgeInfo> edge;
    double now = 0;
    std::uint32_t generation = 0;
  };
  struct Pointer {
    std::optional<EdgeInfo> edge;
    double now = 0;
  };
  struct Heard {};
  struct Extent {
    std::optional<EdgeInfo> edge;
    double now = 0;
  };
  struct Stop {};
  std::variant<Due, Pointer, Heard, Extent, Stop> v;
};

struct Effect {
  struct Scroll {
    std::uint64_t scroller = 0;
    double delta = 0;
  };
  struct Carry {};
  struct WakeAt {
    double time = 0;
  };
  std::variant<Scroll, Carry, WakeAt> v;
};

using EdgeEffects = zevo_zovi::machine::Effects<Effect>;

EdgeEffects step(EdgeScroll& state, EdgeEvent event);
// Points per second for a pointer `past` points beyond the edge line: 80 to 4000.
float edge_speed(float past);

// The scroller edge under the pointer while a selection is dragged.
std::optional<EdgeInfo> edge_at(const RuntimeCore& core, float y);
void carry_edge_scroll(RuntimeCore& core, EdgeEffects effects);
// Steps the machine with an event and carries out its effects.
void edge_event(RuntimeCore& core, EdgeEvent event);
// The frame's part: a due step while armed, the applied step while stepped, a grown extent
// while held.
void edge_frame(RuntimeCore& core);

}  // namespace veda::runtime::selection::selectable::edge_scroll
