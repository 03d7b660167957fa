#pragma once
// The tooltip machine's step: one event in, the new state and its effects out; and the
// rectangle difference painting cuts help regions with.
#include <veda/runtime/input/help.hpp>
#include <zevo_zovi/machine.hpp>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace veda::runtime::input::help {

struct Interrupt {};  // input arrived
struct Away {};       // the pointer is absent or outside the window
struct Nothing {};    // over no usable help region
struct Over {
  HelpTarget target;
};
struct Covered {
  HelpTarget target;
};
struct FocusTip {
  HelpTarget target;
};
using Event = std::variant<Interrupt, Away, Nothing, Over, Covered, FocusTip>;

struct Wake {
  double at = 0;
  bool operator==(const Wake&) const = default;
};
struct Hide {
  bool operator==(const Hide&) const = default;
};
using Effect = std::variant<Wake, Hide>;
using Effects = zevo_zovi::machine::Effects<Effect>;

// The wait a delay or grace setting stands for: a non-finite one never ends (none), a
// negative one is no wait, a huge one is held to a day so that deadlines stay finite.
std::optional<double> wait_of(double seconds);

// Leaves the current target, for `next` when given.
Effects leave(HelpState& state, const std::optional<HelpTarget>& next, double now, double delay, double grace);
// Hides by input: pending and shown become suppressed.
Effects suppress(HelpState& state);
// Applies the event, then the time rules; the effects in order.
Effects step(HelpState& state, const Event& event, double delay, double grace, double now);

// The parts of a that lie outside b (x0, y0, x1, y1).
std::vector<std::array<float, 4>> subtract(const std::array<float, 4>& a, const std::array<float, 4>& b);

}  // namespace veda::runtime::input::help
