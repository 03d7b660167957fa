#include <dovu_diradi/store.hpp>

namespace dovu_diradi::store {

bool AnimationStore::at_rest_on(std::uint32_t slot, std::span<const float> lanes) const {
  if (is_active(slot) || meta_[slot].token != 0) return false;
  const std::uint32_t first = first_lane_[slot];
  for (std::size_t k = 0; k < lanes.size() && k < lane_count_[slot]; ++k) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(k);
    if (base_[lane] != lanes[k] || current_[lane] != lanes[k] || velocity_[lane] != 0.0f) return false;
    if (pending_head_[lane] != NO_LINK || extra_head_[lane] != NO_LINK || !primary_[lane].empty()) return false;
  }
  return true;
}

std::pair<TrackId, bool> AnimationStore::set_changed_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                                           std::span<const float> lanes) {
  if (auto found = find(node, prop)) {
    check_lanes(*found, lanes.size());
    if (at_rest_on(*found, lanes)) return {id_of(*found), false};
  }
  const std::uint32_t s = ensure(node, prop, value_class, lanes);
  set_raw(s, lanes);
  return {id_of(s), true};
}

std::pair<TrackId, bool> AnimationStore::animate_changed_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                                               const curve::Anim& anim, std::span<const float> lanes) {
  const auto found = find(node, prop);
  if (!found) return set_changed_lanes(node, prop, value_class, lanes);
  check_lanes(*found, lanes.size());
  curve::Anim a = anim;
  const bool changed = animate_raw(*found, lanes, a);
  return {id_of(*found), changed};
}

TrackId AnimationStore::animate_with_velocity_lanes(NodeId node, PropId prop, std::uint8_t value_class,
                                                    std::span<const float> lanes, std::span<const float> velocity,
                                                    const curve::Anim& anim) {
  const std::uint32_t s = ensure(node, prop, value_class, lanes);
  curve::Anim a = anim;
  animate_raw(s, lanes, a, velocity);
  return id_of(s);
}

bool AnimationStore::read_lanes(NodeId node, PropId prop, int which, std::span<float> out) const {
  const auto found = find(node, prop);
  if (!found) return false;
  const std::uint32_t s = *found;
  check_lanes(s, out.size());
  const std::uint32_t first = first_lane_[s];
  const double t = which == 3 ? track_time(s) : 0.0;
  for (std::uint32_t k = 0; k < out.size(); ++k) {
    const std::uint32_t lane = first + k;
    switch (which) {
      case 0:
        out[k] = current_[lane];
        break;
      case 1:
        out[k] = lane_target(lane);
        break;
      case 2:
        out[k] = velocity_[lane];
        break;
      default:
        out[k] = sample_lane(lane, t).second;
    }
  }
  return true;
}

bool AnimationStore::is_animating(NodeId node, PropId prop) const {
  const auto found = find(node, prop);
  return found && is_active(*found);
}

void AnimationStore::remove_node(NodeId node) {
  if (auto c = node_clock_.find(node); c != node_clock_.end()) {
    const std::uint32_t clock = c->second;
    node_clock_.erase(c);
    if (clock != 0) {
      clocks_[clock].refs -= 1;
      if (clocks_[clock].refs == 0) free_clocks_.push_back(clock);
    }
  }
  auto head = node_head_.find(node);
  if (head == node_head_.end()) return;
  std::uint32_t t = head->second;
  node_head_.erase(head);
  while (t != NO_LINK) {
    const std::uint32_t next = meta_[t].next_of_node;
    free_track(t);
    t = next;
  }
}

bool AnimationStore::is_node_animating(NodeId node) const {
  auto head = node_head_.find(node);
  if (head == node_head_.end()) return false;
  for (std::uint32_t t = head->second; t != NO_LINK; t = meta_[t].next_of_node)
    if (is_active(t)) return true;
  return false;
}

}  // namespace dovu_diradi::store
