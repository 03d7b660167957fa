#pragma once
// The vertical mode machine of a scroll area, the rules that land and clamp an offset, and
// the one-step jumps.
#include <veda/runtime/scroll/tables.hpp>

#include <cstdint>
#include <optional>

namespace veda::runtime::scroll::mode {

// One event of the mode machine; payloads are read only by the kinds that carry them.
struct ModeEvent {
  enum class Kind : std::uint8_t {
    Driven,
    TouchMoved,
    Touch,
    TouchEnded,
    Latch,
    Coast,
    Heading,
    TakeMoved,
    Settle,
    Rest,
    Pin,
    Unpin,
  };
  ModeEvent() = default;
  ModeEvent(Kind k) : kind(k) {}  // NOLINT: a kind alone is an event
  ModeEvent(Kind k, bool f, float v = 0) : kind(k), flag(f), velocity(v) {}
  static ModeEvent heading_to(std::optional<double> to) {
    ModeEvent e(Kind::Heading);
    e.heading = to;
    return e;
  }
  Kind kind = Kind::Driven;
  bool flag = false;              // Touch, Latch
  float velocity = 0;             // Coast
  std::optional<double> heading;  // Heading
};

// Applies one event; only TakeMoved answers, with whether `moved` was set.
std::optional<bool> step(ScrollMode& mode, const ModeEvent& event);
// The Resting variant with the same record.
ScrollMode to_rest(ScrollMode mode);

// A largest offset or an overflow as stored: NaN and negatives become 0.
double bound(double value);
// An offset within [0, max]; NaN becomes 0.
double clamp_offset(double value, double max);

}  // namespace veda::runtime::scroll::mode
