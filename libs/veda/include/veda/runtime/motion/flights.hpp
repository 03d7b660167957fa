#pragma once
// Element launches: a text position captured before a commit, and the flight of the element
// a target name selects after it.
#include <dovu_diradi/records.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dovu_diradi::scene {
class Scene;
}

namespace veda::runtime::motion::flights {

using NodeId = std::uint64_t;
using Vec2 = dovu_diradi::value::Vec2;
using Rect = dovu_diradi::value::Rect;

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

  // The correction painting adds to the flying node and its velocity: (1 - p) of the drift
  // of the ancestor's content offset since launch, p the travel progress. Zero until sampled.
  std::pair<Vec2, Vec2> blend(const dovu_diradi::scene::Scene& scene) const;
  // The blend offset plus what is left of the carry from a restart.
  Vec2 carried(const dovu_diradi::scene::Scene& scene) const;
  bool operator==(const Launched&) const = default;
};

using Launch = std::variant<Captured, Armed, Launched>;

struct LaunchEffect {
  std::string name;
  Vec2 position;
  std::uint32_t generation = 0;
  bool operator==(const LaunchEffect&) const = default;
};

// The events of the launch machine, with their codes.
namespace events {
// Replaces the capture of `entry.generation` by the flight; nothing without that capture.
struct Launch {
  static constexpr std::uint8_t code = 0;
  Launched entry;
};
struct Capture {
  static constexpr std::uint8_t code = 2;
  std::string name;
  Vec2 position;
};
// Answers every waiting capture.
struct List {
  static constexpr std::uint8_t code = 3;
};
struct Cancel {
  static constexpr std::uint8_t code = 5;
  std::uint32_t generation = 0;
};
struct Arm {
  static constexpr std::uint8_t code = 6;
  NodeId node = 0;
  bool flag = false;
};
// Keeps the captures and the entries of the listed nodes.
struct Retain {
  static constexpr std::uint8_t code = 7;
  std::span<const std::pair<NodeId, Rect>> nodes;
};
}  // namespace events

using LaunchEvent =
    std::variant<events::Launch, events::Capture, events::List, events::Cancel, events::Arm, events::Retain>;

struct Launches {
  std::vector<Launch> list;      // in insertion order
  std::uint32_t generation = 0;  // wraps

  // One event; only List answers effects.
  std::vector<LaunchEffect> step(const LaunchEvent& event);
  // For a node re-laid out while flying: its correction (offset, velocity), after folding
  // what is left of it into the carry and rebasing on the last target. Zeros when not flying.
  std::pair<Vec2, Vec2> restart(const dovu_diradi::scene::Scene& scene, NodeId node);
  // Painting's per-frame sample of the ancestor's content offset `target`: answers the
  // correction for scrolling under the flight. Zeros when the node is not flying.
  Vec2 offset_fix(const dovu_diradi::scene::Scene& scene, NodeId node, Vec2 target, std::uint64_t token);
  // The node's flight, if any.
  const Launched* launched(NodeId node) const;
  bool operator==(const Launches&) const = default;
};

}  // namespace veda::runtime::motion::flights
