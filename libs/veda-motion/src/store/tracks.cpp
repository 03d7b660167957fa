#include <dovu_diradi/store.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace dovu_diradi::store {
namespace {
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
constexpr double POS_INF = std::numeric_limits<double>::infinity();

[[noreturn]] void lane_mismatch(PropId prop, NodeId node, std::size_t have, std::size_t want) {
  base::panic(fmt::format("property {} of {} was created with {} lanes, used with {}", props::prop_debug(prop),
                          props::node_debug(node), have, want));
}
}  // namespace

AnimationStore::AnimationStore() = default;

std::optional<std::uint32_t> AnimationStore::find(NodeId node, PropId prop) const {
  // A settled scene asks this for every node; an empty table needs no hashing.
  if (index_.empty()) return std::nullopt;
  auto it = index_.find({node, prop});
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool AnimationStore::live(TrackId id) const {
  return id.index < meta_.size() && meta_[id.index].alive && meta_[id.index].generation == id.generation;
}

std::span<const float> AnimationStore::current(std::uint32_t slot) const {
  return std::span<const float>(current_).subspan(first_lane_[slot], lane_count_[slot]);
}

void AnimationStore::check_lanes(std::uint32_t slot, std::size_t n) const {
  if (lane_count_[slot] != n) lane_mismatch(meta_[slot].prop, meta_[slot].node, lane_count_[slot], n);
}

std::uint32_t AnimationStore::ensure(NodeId node, PropId prop, std::uint8_t value_class,
                                     std::span<const float> initial) {
  const std::size_t n = initial.size();
  if (auto found = find(node, prop)) {
    check_lanes(*found, n);
    return *found;
  }
  if (!(n > 0 && n <= value::MAX_LANES)) base::panic("assertion failed: n > 0 && n <= MAX_LANES");
  std::uint32_t first;
  if (!free_lanes_[n].empty()) {
    first = free_lanes_[n].back();
    free_lanes_[n].pop_back();
  } else {
    first = static_cast<std::uint32_t>(base_.size());
    const std::size_t grown = base_.size() + n;
    base_.resize(grown);
    current_.resize(grown);
    velocity_.resize(grown);
    primary_.resize(grown);
    extra_head_.resize(grown, NO_LINK);
    pending_head_.resize(grown, NO_LINK);
    lane_curve_.resize(grown, curve::Curve{curve::Instant{}});
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t lane = first + k;
    base_[lane] = current_[lane] = initial[k];
    velocity_[lane] = 0;
    primary_[lane] = layer::Layer{};
    extra_head_[lane] = pending_head_[lane] = NO_LINK;
    lane_curve_[lane] = curve::Curve{curve::Instant{}};
  }
  auto head = node_head_.find(node);
  const std::uint32_t old_head = head == node_head_.end() ? NO_LINK : head->second;
  auto clock = node_clock_.find(node);
  const std::uint32_t clock_index = clock == node_clock_.end() ? 0 : clock->second;

  std::uint32_t slot;
  std::uint32_t generation = 0;
  if (!free_tracks_.empty()) {
    slot = free_tracks_.back();
    free_tracks_.pop_back();
    generation = meta_[slot].generation + 1;
  } else {
    slot = static_cast<std::uint32_t>(meta_.size());
    first_lane_.push_back(0);
    lane_count_.push_back(0);
    ends_at_.push_back(NEG_INF);
    next_due_.push_back(POS_INF);
    active_slot_.push_back(NO_LINK);
    meta_.push_back(Meta{});
    clock_of_.push_back(0);
    idle_.push_back(0);
  }
  meta_[slot] = Meta{node, 0, NEG_INF, generation, 0, old_head, prop, value_class, true};
  first_lane_[slot] = first;
  lane_count_[slot] = static_cast<std::uint8_t>(n);
  ends_at_[slot] = NEG_INF;
  next_due_[slot] = POS_INF;
  active_slot_[slot] = NO_LINK;
  clock_of_[slot] = clock_index;
  idle_[slot] = 0;
  index_[{node, prop}] = slot;
  node_head_[node] = slot;
  ++tracks_made_;
  return slot;
}

void AnimationStore::drop_extras(std::uint32_t lane) {
  std::uint32_t e = extra_head_[lane];
  while (e != NO_LINK) {
    const std::uint32_t next = extras_[e].next;
    extras_[e].layer = layer::Layer{};
    extras_[e].next = free_extra_;
    free_extra_ = e;
    e = next;
  }
  extra_head_[lane] = NO_LINK;
}

void AnimationStore::drop_pending(std::uint32_t lane) {
  std::uint32_t p = pending_head_[lane];
  while (p != NO_LINK) {
    const std::uint32_t next = pendings_[p].next;
    pendings_[p].next = free_pending_;
    free_pending_ = p;
    p = next;
  }
  pending_head_[lane] = NO_LINK;
}

void AnimationStore::deactivate(std::uint32_t slot) {
  const std::uint32_t pos = active_slot_[slot];
  if (pos == NO_LINK) return;
  const std::uint32_t last = active_.back();
  active_[pos] = last;
  active_slot_[last] = pos;
  active_.pop_back();
  active_slot_[slot] = NO_LINK;
}

void AnimationStore::emit_completed(std::uint32_t slot, bool finished) {
  Meta& m = meta_[slot];
  if (m.token == 0) return;
  MotionEvent e;
  e.kind = MotionEvent::Kind::Completed;
  e.finished = finished;
  e.prop = m.prop;
  e.token = m.token;
  e.node = m.node;
  events_.push_back(e);
  m.token = 0;
}

void AnimationStore::set_raw(std::uint32_t slot, std::span<const float> values) {
  const std::uint32_t first = first_lane_[slot];
  const std::size_t n = lane_count_[slot];
  for (std::size_t k = 0; k < n && k < values.size(); ++k) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(k);
    drop_pending(lane);
    drop_extras(lane);
    primary_[lane] = layer::Layer{};
    base_[lane] = current_[lane] = values[k];
    velocity_[lane] = 0;
    lane_curve_[lane] = curve::Curve{curve::Instant{}};
  }
  next_due_[slot] = POS_INF;
  ends_at_[slot] = NEG_INF;
  emit_completed(slot, false);
  meta_[slot].version += 1;
  deactivate(slot);
  changed_.push_back(id_of(slot));
}

void AnimationStore::free_track(std::uint32_t slot) {
  if (slot >= meta_.size() || !meta_[slot].alive) return;
  const std::uint32_t first = first_lane_[slot];
  for (std::uint32_t k = 0; k < lane_count_[slot]; ++k) {
    drop_pending(first + k);
    drop_extras(first + k);
    primary_[first + k] = layer::Layer{};  // lets go of a shared easing
  }
  deactivate(slot);
  // A freed slot is reused by other nodes, so it must not stay in its node's chain.
  unlink_node(meta_[slot].node, slot);
  index_.erase({meta_[slot].node, meta_[slot].prop});
  free_lanes_[lane_count_[slot]].push_back(first);
  emit_completed(slot, false);
  meta_[slot].alive = false;
  free_tracks_.push_back(slot);
}

void AnimationStore::unlink_node(NodeId node, std::uint32_t slot) {
  auto head = node_head_.find(node);
  if (head == node_head_.end()) return;
  if (head->second == slot) {
    const std::uint32_t next = meta_[slot].next_of_node;
    if (next == NO_LINK)
      node_head_.erase(head);
    else
      head->second = next;
    return;
  }
  std::uint32_t at = head->second;
  while (at != NO_LINK) {
    const std::uint32_t next = meta_[at].next_of_node;
    if (next == slot) {
      meta_[at].next_of_node = meta_[slot].next_of_node;
      return;
    }
    at = next;
  }
}

float AnimationStore::lane_target(std::uint32_t lane) const {
  std::uint32_t p = pending_head_[lane];
  if (p == NO_LINK) return base_[lane];
  while (pendings_[p].next != NO_LINK) p = pendings_[p].next;
  return pendings_[p].target;
}

bool AnimationStore::targets_of(std::uint32_t index, std::uint32_t generation, std::span<float> out) const {
  if (!live({index, generation})) return false;
  const std::size_t n = std::min<std::size_t>(lane_count_[index], out.size());
  for (std::size_t k = 0; k < n; ++k) out[k] = lane_target(first_lane_[index] + static_cast<std::uint32_t>(k));
  return true;
}

std::array<float, 4> AnimationStore::lane_targets_4(std::uint32_t slot) const {
  if (lane_count_[slot] < 4) base::panic("lane_targets_4 needs a track of four lanes");
  const std::uint32_t f = first_lane_[slot];
  return {lane_target(f), lane_target(f + 1), lane_target(f + 2), lane_target(f + 3)};
}

std::vector<TouchedTrack> AnimationStore::touched_tracks() const {
  std::vector<TouchedTrack> rows;
  for (const TrackId id : touched_)
    if (live(id)) rows.push_back({meta_[id.index].node, meta_[id.index].prop, is_active(id.index)});
  return rows;
}

std::pair<float, float> AnimationStore::thresholds(std::uint8_t value_class) const {
  const float pixel = 1.0f / (128.0f * std::fmax(pixel_scale_, 1.0f));
  float eps;
  switch (value_class) {
    case 0:
    case 4:
    case 6:
    case 8:
      eps = pixel;
      break;
    case 1:
    case 2:
    case 7:
      eps = 1e-5f;
      break;
    case 3:
    case 5:
      eps = 1.0f / 1024.0f;
      break;
    default:
      eps = 1e-4f;
  }
  return {eps, 10.0f * eps};
}

}  // namespace dovu_diradi::store
