#include <dovu_diradi/store.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dovu_diradi::store {

double AnimationStore::clock_time(std::uint32_t clock) const { return clock == 0 ? time_ : clocks_[clock].time; }

float AnimationStore::clock_scale(std::uint32_t clock) const { return clock == 0 ? 1.0f : clocks_[clock].scale; }

double AnimationStore::track_time(std::uint32_t slot) const { return clock_time(clock_of_[slot]); }

void AnimationStore::set_time(double seconds) {
  const double prev = time_;
  time_ = seconds;
  for (std::size_t i = 1; i < clocks_.size(); ++i) {
    SubClock& c = clocks_[i];
    if (c.refs != 0 && c.scale != 0.0f) c.time += (seconds - prev) * static_cast<double>(c.scale);
  }
}

double AnimationStore::node_time(NodeId node) const {
  auto it = node_clock_.find(node);
  return clock_time(it == node_clock_.end() ? 0 : it->second);
}

float AnimationStore::node_time_scale(NodeId node) const {
  auto it = node_clock_.find(node);
  return clock_scale(it == node_clock_.end() ? 0 : it->second);
}

void AnimationStore::set_node_time_scale(NodeId node, float scale) {
  float s = std::isfinite(scale) ? (scale < 0.0f ? 0.0f : scale) : 1.0f;
  auto it = node_clock_.find(node);
  const std::uint32_t old = it == node_clock_.end() ? 0 : it->second;
  if (clock_scale(old) == s) return;
  std::uint32_t fresh = 0;
  if (s != 1.0f) {
    if (clocks_.empty()) clocks_.push_back(SubClock{0, 1, 0});
    fresh = NO_LINK;
    for (std::uint32_t i = 1; i < clocks_.size(); ++i)
      if (clocks_[i].refs != 0 && clocks_[i].scale == s) {
        fresh = i;
        break;
      }
    if (fresh == NO_LINK) {
      if (!free_clocks_.empty()) {
        fresh = free_clocks_.back();
        free_clocks_.pop_back();
      } else {
        fresh = static_cast<std::uint32_t>(clocks_.size());
        clocks_.push_back({});
      }
      clocks_[fresh] = SubClock{time_, s, 0};
    }
  }
  const double delta = clock_time(fresh) - clock_time(old);
  if (s == 1.0f) {
    node_clock_.erase(node);
  } else {
    clocks_[fresh].refs += 1;
    node_clock_[node] = fresh;
  }
  auto head = node_head_.find(node);
  for (std::uint32_t t = head == node_head_.end() ? NO_LINK : head->second; t != NO_LINK; t = meta_[t].next_of_node) {
    rebase(t, delta);
    clock_of_[t] = fresh;
  }
  if (old != 0) {
    clocks_[old].refs -= 1;
    if (clocks_[old].refs == 0) free_clocks_.push_back(old);
  }
}

void AnimationStore::rebase(std::uint32_t slot, double dt) {
  idle_[slot] = 0;
  if (dt == 0) return;
  const std::uint32_t first = first_lane_[slot];
  for (std::uint32_t k = 0; k < lane_count_[slot]; ++k) {
    const std::uint32_t lane = first + k;
    primary_[lane].start += dt;
    primary_[lane].end += dt;
    for (std::uint32_t e = extra_head_[lane]; e != NO_LINK; e = extras_[e].next) {
      extras_[e].layer.start += dt;
      extras_[e].layer.end += dt;
    }
    for (std::uint32_t p = pending_head_[lane]; p != NO_LINK; p = pendings_[p].next) pendings_[p].due += dt;
  }
  ends_at_[slot] += dt;
  next_due_[slot] += dt;
  meta_[slot].nominal_end += dt;
}

void AnimationStore::delay(std::vector<TrackId>& ids, double seconds) {
  if (!(seconds > 0)) return;
  std::sort(ids.begin(), ids.end(), [](TrackId a, TrackId b) { return a.index < b.index; });
  std::uint32_t previous = NO_LINK;
  for (const TrackId id : ids) {
    if (id.index == previous || !live(id)) continue;
    previous = id.index;
    rebase(id.index, seconds * static_cast<double>(clock_scale(clock_of_[id.index])));
  }
}

std::optional<double> AnimationStore::waiting_until() const {
  if (active_.empty()) return std::nullopt;
  double wake = std::numeric_limits<double>::infinity();
  for (const std::uint32_t t : active_) {
    const std::uint32_t clock = clock_of_[t];
    const float scale = clock_scale(clock);
    if (clock != 0 && scale == 0.0f) continue;
    const double tau = clock_time(clock);
    if (ends_at_[t] > tau) return std::nullopt;
    if (next_due_[t] <= tau) {
      wake = std::fmin(wake, time_);
    } else if (!std::isfinite(next_due_[t])) {
      return std::nullopt;
    } else {
      wake = std::fmin(wake, time_ + std::fmax(next_due_[t] - tau, 0.0) / static_cast<double>(scale));
    }
  }
  if (std::isfinite(wake)) return wake;
  return std::nullopt;
}

void AnimationStore::translate(std::uint32_t slot, std::span<const float> deltas) {
  const std::uint32_t first = first_lane_[slot];
  for (std::size_t k = 0; k < lane_count_[slot] && k < deltas.size(); ++k) {
    const float d = deltas[k];
    if (d == 0.0f) continue;
    const std::uint32_t lane = first + static_cast<std::uint32_t>(k);
    base_[lane] += d;
    current_[lane] += d;
    for (std::uint32_t p = pending_head_[lane]; p != NO_LINK; p = pendings_[p].next) pendings_[p].target += d;
  }
  changed_.push_back(id_of(slot));
}

}  // namespace dovu_diradi::store
