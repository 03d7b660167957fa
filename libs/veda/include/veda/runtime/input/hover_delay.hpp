#pragma once
// Hover enter and leave delays, per element.
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::input::hover_delay {

struct Delayed {
  std::int64_t phase = -1;  // -1 out, 0 pending in, 1 in, 2 pending out
  double deadline = 0;      // runtime clock seconds; used while pending
  bool operator==(const Delayed&) const = default;
};

struct Set {
  bool over = false;
  bool allowed = false;  // may start entering
  float enter = 0;       // seconds
  float leave = 0;
  double now = 0;
};
struct Tick {
  double now = 0;
};
struct Finish {};
using Event = std::variant<Set, Tick, Finish>;

// Queue a hover change with the flag; or run a frame at the time.
struct Fire {
  bool hovered = false;
  bool operator==(const Fire&) const = default;
};
struct Wake {
  double at = 0;
  bool operator==(const Wake&) const = default;
};
using Effect = std::variant<Fire, Wake>;
using Effects = zevo_zovi::machine::Effects<Effect>;

// One element's delay machine; yields at most one effect.
Effects step(Delayed& state, const Event& event);

// (key path, state), least recently changed first; a key occurs at most once.
struct HoverDelays {
  std::vector<std::pair<std::string, Delayed>> entries;
  // Steps the key's entry (a missing key starts out); a changed entry moves to the end and
  // one that ends out leaves.
  Effects step(std::string_view key, const Event& event);
  std::vector<std::string> paths() const;
  bool operator==(const HoverDelays&) const = default;
};

}  // namespace veda::runtime::input::hover_delay
