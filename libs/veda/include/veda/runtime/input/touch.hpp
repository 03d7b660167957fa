#pragma once
// The one touch a runtime tracks.
#include <dovu_diradi/records.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace veda::runtime::input::touch {

// The phase of a touch sample as the host reports it.
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

struct Touch {
  enum class State : std::uint8_t { None, Pending, Press, Scrolling, LongPressFired };
  State state = State::None;
  bool horizontal = false;
  // Pending: the vertical scroller under the touch-down; scrolling: the one being scrolled.
  std::optional<dovu_diradi::props::NodeId> scroll_target;
  std::uint64_t touch_id = 0;
  float start_x = 0;  // layout points
  float start_y = 0;
  double last_time = 0;  // seconds since the process's first touch
  double long_press_deadline = std::numeric_limits<double>::infinity();  // runtime clock
  float last_position = 0;  // offset from the start along the scrolling axis
  float velocity = 0;       // points per second along that axis
  bool operator==(const Touch&) const = default;
};

}  // namespace veda::runtime::input::touch
