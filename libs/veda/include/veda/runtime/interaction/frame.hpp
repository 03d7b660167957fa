#pragma once
// The interaction tracker's frame machine: from the input event to the built frame, pure,
// one effect at most per step.
#include <veda/runtime/interaction/names.hpp>
#include <veda/runtime/interaction/stack.hpp>

#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace veda::tooling::interaction {

// The names of one handled action; the input class ranks it (3 presses and keys, 2 drags,
// wheels and gestures, 1 hover).
struct Note {
  names::Name route;
  std::uint64_t route_hash = 0;
  names::Name control;
  std::uint64_t control_hash = 0;
  std::string_view action;
  std::uint8_t input_class = 1;
};

// View, commit, layout, text, paint, apply.
using Phases = std::array<double, 6>;

namespace frame {

using base::Instant;

struct Timed {
  Instant first_input;
  Instant work_start;
  Note note;
  double handler_ms = 0;
  std::uint32_t commits = 0;
  std::uint16_t reasons = 0;
};

struct Idle {};
struct Open {
  bool cpu = false;
  double cpu_value = 0;
  Instant began;
  std::uint16_t reasons = 0;
  bool queued = false;
};
struct Active {
  bool cpu = false;
  double cpu_value = 0;
  Timed timed;
  std::optional<Instant> action_start;
};
struct Built {
  bool cpu_valid = false;
  double cpu_ms = 0;
  std::optional<Stacks> stacks;
  Timed timed;
  Instant built;
  Phases phases{};
  std::uint32_t shaped = 0;
};

struct Frame {
  std::variant<Idle, Open, Active, Built> v;
};

namespace event {
struct FrameBegins {
  bool cpu = false;
  Instant at;
  bool queued = false;
};
struct Handled {
  std::optional<Instant> input;
  Note note;
  Instant started;
  base::Duration elapsed{};
};
struct Committed {
  std::uint16_t why = 0;
};
struct IdleBuilt {};
struct Built {
  bool cpu_valid = false;
  double cpu_ms = 0;
  std::optional<Stacks> stacks;
  Instant built;
  Phases phases{};
  std::uint32_t shaped = 0;
};
struct Take {};
}  // namespace event

struct Event {
  std::variant<event::FrameBegins, event::Handled, event::Committed, event::IdleBuilt, event::Built, event::Take> v;
};

namespace effect {
struct Began {};
struct FrameDone {
  Instant began;
  std::uint16_t reasons = 0;
};
struct Built {};
struct Taken {
  frame::Built record;
};
}  // namespace effect

struct Effect {
  std::variant<effect::Began, effect::FrameDone, effect::Built, effect::Taken> v;
};

// No clock, no I/O; a Built event outside an active interaction stops the program.
zevo_zovi::machine::Effects<Effect> step(Frame& state, Event event);

}  // namespace frame

}  // namespace veda::tooling::interaction
