#pragma once
// The button-armed pointer autoscroll machine's state.
#include <dovu_diradi/records.hpp>
#include <veda/input/canvas_input.hpp>

#include <cstdint>
#include <optional>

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

}  // namespace veda::runtime::input::autoscroll
