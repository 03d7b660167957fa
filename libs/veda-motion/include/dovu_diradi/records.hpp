#pragma once
// dovu_diradi is the motion library: values reduced to float lanes, springs, easing curves,
// animation requests, presence transitions, cycles, keyframe sequences and loops, and the
// scene that presents animated nodes. It sits on zevo_zovi. This header holds the small
// records and ids its modules share.
#include <cstdint>

namespace dovu_diradi {

namespace props {
// A scene node.
using NodeId = std::uint64_t;
// One animated property of a node.
using PropId = std::uint16_t;
}  // namespace props

namespace store {
// The handle of an animation-store track; a stale one counts as absent.
struct TrackId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  bool operator==(const TrackId&) const = default;
};
}  // namespace store

namespace value {
struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};
}  // namespace value

}  // namespace dovu_diradi
