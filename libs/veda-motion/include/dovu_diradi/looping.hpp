#pragma once
// Loop descriptions: elements that move forever, or play a sequence once.
#include <dovu_diradi/animated.hpp>
#include <dovu_diradi/cycle.hpp>
#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/sequence.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace dovu_diradi::looping {

struct Slide {
  easing::Easing easing;
  value::Vec2 from;
  value::Vec2 to;
  bool operator==(const Slide&) const = default;
};
struct Pulse {
  float from = 0;
  float to = 0;
  bool operator==(const Pulse&) const = default;
};
struct CycleLoop {
  cycle::Cycle cycle;
  float rest = 0;
  bool operator==(const CycleLoop&) const = default;
};
struct Spin {
  bool operator==(const Spin&) const = default;
};
struct Sway {
  value::Vec2 from;
  value::Vec2 to;
  bool operator==(const Sway&) const = default;
};

// 0 Slide, 1 Pulse, 2 Cycle, 3 Sequence, 4 Spin, 5 Sway.
struct LoopKind {
  std::variant<Slide, Pulse, CycleLoop, sequence::Sequence, Spin, Sway> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const LoopKind&) const = default;
};

struct LoopSpec {
  LoopKind kind;
  double period = 0;
  double delay = 0;

  // Plays the sequence once: period is its last beat's time.
  static LoopSpec sequence(const sequence::Sequence& seq);
  bool operator==(const LoopSpec&) const = default;
};

// A running loop of one node; times are seconds on the node's clock, r the reduced-motion
// setting.
struct LoopTrack {
  bool parked = false;  // holds its end: phase 1, the last pose
  double start = 0;
  animated::Animated strength = animated::Animated::make(1.0f);
  LoopSpec spec;
  double phase_offset = 0;

  static LoopTrack make(const LoopSpec& spec, double now);
  void retime(const LoopSpec& new_spec, double now);
  void enabled(bool on, double now);
  void shift(double delta);

  double phase(double t) const;
  bool active(double t) const;
  bool pending_start(double t) const;
  std::optional<sequence::Beat> pose(bool r, double t) const;
  std::optional<value::Vec2> offset(bool r, double t) const;
  float sample_at(bool r, double t) const;
};

}  // namespace dovu_diradi::looping
