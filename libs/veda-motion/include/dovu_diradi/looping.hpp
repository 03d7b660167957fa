#pragma once
// Loop descriptions: elements that move forever, or play a sequence once.
#include <dovu_diradi/cycle.hpp>
#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/sequence.hpp>

#include <cstdint>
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

}  // namespace dovu_diradi::looping
