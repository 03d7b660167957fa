#pragma once
// Element launches: a text position captured before a commit, and the flight of the element
// a target name selects after it.
#include <dovu_diradi/records.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace veda::runtime::motion::flights {

using NodeId = std::uint64_t;
using Vec2 = dovu_diradi::value::Vec2;

// A text position taken for a target name, waiting for the commit that launches it.
struct Captured {
  std::string name;
  Vec2 position;
  std::uint32_t generation = 0;
  bool operator==(const Captured&) const = default;
};

struct Armed {
  NodeId node = 0;
  std::uint32_t generation = 0;
  bool operator==(const Armed&) const = default;
};

// A flying node; the target sample lets painting follow scrolling under it.
struct Launched {
  bool sampled = false;
  Vec2 last_target;
  double last_time = 0;  // scene time of the sample
  std::uint64_t last_token = 0;
  NodeId node = 0;
  Vec2 start;
  Vec2 target_velocity;
  Vec2 carry;
  Vec2 carry_span;
  std::uint32_t generation = 0;
  bool operator==(const Launched&) const = default;
};

using Launch = std::variant<Captured, Armed, Launched>;

struct LaunchEffect {
  std::string name;
  Vec2 position;
  std::uint32_t generation = 0;
  bool operator==(const LaunchEffect&) const = default;
};

struct Launches {
  std::vector<Launch> list;      // in insertion order
  std::uint32_t generation = 0;  // wraps
  bool operator==(const Launches&) const = default;
};

}  // namespace veda::runtime::motion::flights
