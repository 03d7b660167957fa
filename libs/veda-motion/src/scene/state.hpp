#pragma once
// The scene's private records, shared by its sources.
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/trace.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dovu_diradi::scene {

inline constexpr std::uint32_t NO_SLOT = 0xFFFFFFFF;
inline constexpr std::size_t BUILTIN = 12;
// Intent bits of the built-in properties.
inline constexpr std::array<std::uint8_t, BUILTIN> INTENT_BITS{4, 3, 1, 18, 1, 16, 8, 64, 32, 1, 20, 3};
// Lane counts of the built-in properties (SCROLL takes what it is given).
inline constexpr std::array<std::uint8_t, BUILTIN> PROP_LANES{1, 4, 2, 1, 1, 1, 4, 4, 4, 1, 1, 2};
// Value classes the scene passes for the built-in properties.
inline constexpr std::array<std::uint8_t, BUILTIN> PROP_CLASS{3, 0, 0, 1, 1, 4, 6, 5, 0, 0, 7, 1};

using Lanes4 = std::array<float, 4>;

// Optionals made whole in registers, for the look-ups a commit and a paint make once per node.
// GCC returns an optional built from its value and its flag stored apart, then read back as
// one word: a read the store buffer cannot forward, which stalls every call. libstdc++ lays
// the value first and the flag right after it.
inline std::optional<std::uint32_t> some_slot(std::uint32_t slot) {
#if defined(__GLIBCXX__)
  static_assert(sizeof(std::optional<std::uint32_t>) == 8);
  const std::uint64_t bits = std::uint64_t{slot} | std::uint64_t{1} << 32;
  std::optional<std::uint32_t> out;
  std::memcpy(static_cast<void*>(&out), &bits, sizeof out);
  return out;
#else
  return slot;
#endif
}

inline std::optional<Phase> phase_or_none(bool engaged, Phase::Kind kind, std::uint32_t epoch) {
#if defined(__GLIBCXX__)
  static_assert(sizeof(std::optional<Phase>) == 12 && sizeof(Phase) == 8);
  const struct {
    std::uint64_t phase;
    std::uint32_t engaged;
  } bits{static_cast<std::uint32_t>(kind) | std::uint64_t{epoch} << 32, engaged ? 1u : 0u};
  std::optional<Phase> out;
  std::memcpy(static_cast<void*>(&out), &bits, sizeof out);
  return out;
#else
  if (!engaged) return std::nullopt;
  return Phase{kind, epoch};
#endif
}

// A rectangle snapped to 1/64 device pixel, both edges independently.
Rect snap(Vec2 origin, Vec2 size, float pixel_scale);

struct PropSlot {
  std::uint32_t tracked = 0;
  store::TrackId track;
};

struct Rest {
  Vec2 origin;
  Vec2 size;
  Vec2 content_origin;
  bool moving = false;
};

struct Path {
  bool active = false;
  Rect from;  // world
  Rect to;    // relative to the parent's content origin
  Vec2 base;  // sum of the ancestors' laid-out origins
};

struct Node {
  // What the per-node look-ups of a commit and a paint read (slot_near, phase_at, bare_at,
  // presented_at) lead the record, so that one cache line answers them: the records are
  // large and a commit asks every node.
  NodeId id = 0;
  std::uint64_t presented_at = 0;  // the presentation version of the last write of `presented`
  // Built-in properties known to have no track while the store's creation count is the stamp.
  mutable std::uint64_t absent_stamp = 0;
  std::uint32_t epoch = 0;
  mutable std::uint16_t absent = 0;
  bool occupied = false;
  mutable bool bare = false;  // no track at all, built-in or not; same stamp
  bool ride_trailing = false;
  bool dirty = false;
  bool moved_by_parent = false;  // during a presentation pass
  PresenceState presence;
  std::optional<Presented> presented;
  std::array<PropSlot, BUILTIN> props{};
  float reveal_feather = 0;
  std::uint8_t reveal_edge = 255;
  Rect frame;
  Corners corners;
  zevo_zovi::Color color;
  Vec2 anchor{0.5f, 0.5f};
  Vec2 world_origin;
  Vec2 world_size;
  Vec2 content_origin;
  Path path;
  transition::Transition transition;
  std::uint32_t parent = NO_SLOT, first_child = NO_SLOT, last_child = NO_SLOT, next_sibling = NO_SLOT,
                prev_sibling = NO_SLOT;
  float opacity = 1;
};

struct Scene::State {
  store::AnimationStore store;
  std::unique_ptr<trace::MotionTrace> trace;
  std::vector<Node> nodes;
  std::vector<Rest> rests;
  std::vector<std::uint32_t> free_slots;
  std::vector<std::uint32_t> order;
  std::vector<Presented> presented;
  std::vector<Presented> presented_pending;
  std::vector<NodeId> removed;
  std::uint64_t removed_reported = 0;
  std::vector<std::uint32_t> doomed;
  std::vector<std::uint32_t> travelling;
  std::vector<Intent> intents;
  // Id -> slot: `slot_of` holds every node; the direct-mapped table in front of it answers
  // most finds with one probe, as a commit asks once per node. Change both through
  // `enter` and `leave`.
  std::unordered_map<NodeId, std::uint32_t, store::Fx> slot_of;
  std::vector<std::pair<NodeId, std::uint32_t>> direct;  // (id, slot); slot NO_SLOT: free
  std::uint32_t first_root = NO_SLOT, last_root = NO_SLOT;
  bool order_dirty = false;
  bool retarget_guard = false;
  std::uint64_t presentation = 0;  // bumped whenever a node's presented record may change
  // The nodes each bump named (written, entered, left), with the version it raised: every
  // bump after `changes_from` is here. Bounded: past the bound the list starts over empty.
  std::vector<std::pair<std::uint64_t, NodeId>> changes;
  std::uint64_t changes_from = 0;
  static constexpr std::size_t CHANGES_KEPT = 8192;
  void note_change(NodeId id) {
    if (changes.size() >= CHANGES_KEPT) {
      changes.clear();
      changes_from = presentation;
      return;
    }
    changes.emplace_back(presentation, id);
  }
  // Some node was marked dirty since the last presentation pass: without one the pass has
  // nothing to present and no flag to clear. Mark nodes through `mark` only.
  bool marked = false;
  // Whether some node plays its exit, as last counted; a presence change, an insert or a
  // removal makes the count stale.
  mutable bool leaving_known = false;
  mutable bool leaving_any = false;
  std::vector<std::uint32_t> stack;  // remove_now's walk

  std::optional<std::uint32_t> find(NodeId id) const {
    if (!direct.empty()) {
      const auto& e = direct[id & (direct.size() - 1)];
      if (e.first == id && e.second != NO_SLOT) return some_slot(e.second);
    }
    auto it = slot_of.find(id);
    if (it == slot_of.end()) return std::nullopt;
    return some_slot(it->second);
  }
  void enter(NodeId id, std::uint32_t slot) {
    slot_of[id] = slot;
    if (slot_of.size() * 2 > direct.size()) {
      // Refilled at a quarter full, so that ids that keep climbing mostly find a free entry.
      direct.assign(std::bit_ceil(std::max<std::size_t>(slot_of.size() * 4, 64)), {0, NO_SLOT});
      for (const auto& [k, v] : slot_of) direct[k & (direct.size() - 1)] = {k, v};
      return;
    }
    direct[id & (direct.size() - 1)] = {id, slot};
  }
  void leave(NodeId id) {
    slot_of.erase(id);
    if (direct.empty()) return;
    auto& e = direct[id & (direct.size() - 1)];
    if (e.first == id) e = {0, NO_SLOT};
  }
  // The live store track of a property: the cached one, else the store's.
  std::optional<std::uint32_t> track(std::uint32_t slot, PropId prop) const;
  // Reads the node's track chain into its absence cache when the store made a track since.
  void load_absent(const Node& n) const;
  bool running(std::uint32_t slot, PropId prop) const;
  // The first lanes of a property's live track, or its resting lanes.
  Lanes4 lanes_or_rest(std::uint32_t slot, PropId prop) const;
  std::optional<Lanes4> resting(std::uint32_t slot, PropId prop) const;
  void cache(std::uint32_t slot, PropId prop, store::TrackId id);
  void uncache(std::uint32_t slot, PropId prop);
  void mark_all();
  float presence_exact(std::uint32_t slot) const;
  void set_lanes(NodeId id, PropId prop, std::uint8_t cls, std::span<const float> lanes);
  void set_lanes_at(std::uint32_t slot, PropId prop, std::uint8_t cls, std::span<const float> lanes);
  void animate_lanes(NodeId id, PropId prop, std::uint8_t cls, std::span<const float> lanes,
                     const curve::Anim& timing);
  void animate_lanes_at(std::uint32_t slot, PropId prop, std::uint8_t cls, std::span<const float> lanes,
                        const curve::Anim& timing);
  // The slot of an occupied node; stops the program otherwise.
  void check_slot(std::uint32_t slot) const;
  void ensure_prop(std::uint32_t slot, PropId prop, std::uint8_t cls);
  void record_intent(NodeId id, std::uint32_t bits, float value);
  Vec2 ancestors_origin(std::uint32_t slot) const;
  void present_dirty();
  void mark(Node& n) {
    n.dirty = true;
    marked = true;
  }
  void land_travels();
};

}  // namespace dovu_diradi::scene
