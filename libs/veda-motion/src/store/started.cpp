#include <dovu_diradi/store.hpp>

#include <cmath>
#include <limits>

namespace dovu_diradi::store {
namespace {

constexpr double NO_END = -std::numeric_limits<double>::infinity();
constexpr double NO_DUE = std::numeric_limits<double>::infinity();

curve::Curve reduced_fade() {
  return curve::Curve{curve::Eased{0.18f, easing::Easing{easing::CubicBezier{0.42f, 0.0f, 0.58f, 1.0f}}}};
}

double nominal_duration(const curve::Curve& c) {
  if (const auto* s = std::get_if<spring::Spring>(&c.v)) return s->duration;
  if (const auto* e = std::get_if<curve::Eased>(&c.v)) return e->duration;
  if (const auto* d = std::get_if<curve::Decay>(&c.v)) return 1.0 / std::fmax(static_cast<double>(d->rate), 0.001);
  if (const auto* cu = std::get_if<curve::Cubic>(&c.v)) return cu->duration;
  return 0;
}

}  // namespace

bool AnimationStore::animate_raw(std::uint32_t slot, std::span<const float> targets, curve::Anim& anim,
                                 std::optional<std::span<const float>> velocities) {
  const double now = track_time(slot);
  if (next_due_[slot] <= now) apply_due(slot, now);
  const bool is_decay = std::holds_alternative<curve::Decay>(anim.curve.v);
  const bool is_instant = std::holds_alternative<curve::Instant>(anim.curve.v);
  const std::uint8_t cls = meta_[slot].value_class;
  if (reduced_motion_ && !is_decay && !is_instant) {
    switch (cls % 32) {
      case 0:
      case 1:
      case 2:
      case 4:
      case 6:
        anim.curve = curve::Curve{curve::Instant{}};
        break;
      case 3:
      case 5:
      case 7:
        anim.curve = reduced_fade();
        break;
      default:
        break;
    }
  }
  const auto [eps, veps] = thresholds(cls);
  std::uint8_t mode = static_cast<std::uint8_t>(anim.mode);
  if (anim.mode == curve::AnimMode::Auto)
    mode = std::holds_alternative<curve::Eased>(anim.curve.v) ? 2 : 1;
  const double start = now + static_cast<double>(anim.delay);
  const bool decay = std::holds_alternative<curve::Decay>(anim.curve.v);
  const bool spring_curve = std::holds_alternative<spring::Spring>(anim.curve.v);
  using K = curve::StartVelocity::Kind;
  bool changed = false;
  const std::uint32_t first = first_lane_[slot];
  const std::size_t n = std::min<std::size_t>(targets.size(), lane_count_[slot]);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t lane = first + static_cast<std::uint32_t>(k);
    bool selected = false, carry = false, inherit = false;
    float carried = 0;
    if (velocities) {
      selected = carry = true;
      carried = (*velocities)[k];
    } else if (anim.velocity.kind == K::Given) {
      selected = carry = true;
      carried = anim.velocity.velocity;
    } else if (anim.velocity.kind == K::Zero) {
      selected = carry = true;
    } else if (anim.velocity.kind == K::Inherit) {
      selected = decay || targets[k] != lane_target(lane);
      inherit = !decay;
    }
    if (!selected) continue;
    drop_pending(lane);
    if (anim.delay > 0.0f) {
      Pending p;
      p.curve = anim.curve;
      p.due = start;
      p.target = targets[k];
      p.velocity = carry ? carried : std::numeric_limits<float>::quiet_NaN();
      p.mode = mode;
      push_pending(lane, p);
    } else {
      const bool measure = probe_ && cls == 0 && spring_curve && inherit && !primary_[lane].empty() &&
                           primary_[lane].end > now;
      const float before = measure ? sample_lane(lane, now).second : 0.0f;
      start_lane(lane, anim.curve, mode, carry, now, targets[k], carry ? carried : 0.0f, eps, veps);
      if (measure) {
        const float after = sample_lane(lane, now).second;
        probe_->count += 1;
        probe_->max_jump = std::fmax(probe_->max_jump, std::fabs(after - before));
      }
    }
    changed = true;
  }
  if (changed) {
    commit_scheduled(slot, anim.token, start + nominal_duration(anim.curve));
    return true;
  }
  if (anim.token == 0) return false;
  if (is_active(slot)) {
    emit_completed(slot, false);
    meta_[slot].token = anim.token;
  } else {
    MotionEvent e;
    e.kind = MotionEvent::Kind::Completed;
    e.finished = true;
    e.prop = meta_[slot].prop;
    e.token = anim.token;
    e.node = meta_[slot].node;
    events_.push_back(e);
  }
  return false;
}

void AnimationStore::push_pending(std::uint32_t lane, const Pending& p) {
  std::uint32_t rec;
  if (free_pending_ != NO_LINK) {
    rec = free_pending_;
    free_pending_ = pendings_[rec].next;
    pendings_[rec] = p;
  } else {
    rec = static_cast<std::uint32_t>(pendings_.size());
    pendings_.push_back(p);
  }
  std::uint32_t prev = NO_LINK;
  for (std::uint32_t at = pending_head_[lane]; at != NO_LINK && !(p.due < pendings_[at].due); at = pendings_[at].next)
    prev = at;
  if (prev == NO_LINK) {
    pendings_[rec].next = pending_head_[lane];
    pending_head_[lane] = rec;
  } else {
    pendings_[rec].next = pendings_[prev].next;
    pendings_[prev].next = rec;
  }
}

void AnimationStore::apply_due(std::uint32_t slot, double now) {
  const auto [eps, veps] = thresholds(meta_[slot].value_class);
  const std::uint32_t first = first_lane_[slot];
  for (std::uint32_t k = 0; k < lane_count_[slot]; ++k) {
    const std::uint32_t lane = first + k;
    while (pending_head_[lane] != NO_LINK && pendings_[pending_head_[lane]].due <= now) {
      const std::uint32_t rec = pending_head_[lane];
      pending_head_[lane] = pendings_[rec].next;
      const Pending p = pendings_[rec];
      pendings_[rec].next = free_pending_;
      free_pending_ = rec;
      const bool carry = !std::isnan(p.velocity);
      start_lane(lane, p.curve, p.mode, carry, p.due, p.target, carry ? p.velocity : 0.0f, eps, veps);
    }
  }
  recompute(slot);
}

void AnimationStore::commit_scheduled(std::uint32_t slot, std::uint64_t token, double nominal_end) {
  emit_completed(slot, false);
  meta_[slot].token = token;
  meta_[slot].nominal_end = nominal_end;
  meta_[slot].version += 1;
  recompute(slot);
  if (!is_active(slot)) {
    active_slot_[slot] = static_cast<std::uint32_t>(active_.size());
    active_.push_back(slot);
  }
  committed_.push_back(id_of(slot));
}

std::pair<double, double> AnimationStore::recompute(std::uint32_t slot) {
  double ends = NO_END, due = NO_DUE;
  const std::uint32_t first = first_lane_[slot];
  for (std::uint32_t k = 0; k < lane_count_[slot]; ++k) {
    const std::uint32_t lane = first + k;
    if (!primary_[lane].empty() && primary_[lane].end > ends) ends = primary_[lane].end;
    for (std::uint32_t e = extra_head_[lane]; e != NO_LINK; e = extras_[e].next)
      if (extras_[e].layer.end > ends) ends = extras_[e].layer.end;
    if (pending_head_[lane] != NO_LINK && pendings_[pending_head_[lane]].due < due)
      due = pendings_[pending_head_[lane]].due;
  }
  ends_at_[slot] = ends;
  next_due_[slot] = due;
  idle_[slot] = 0;
  return {ends, due};
}

void AnimationStore::tick() {
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(event_cursor_));
  event_cursor_ = 0;
  touched_.clear();
  for (const TrackId id : changed_)
    if (live(id)) touched_.push_back(id);
  changed_.clear();
  std::swap(started_, committed_);
  committed_.clear();
  std::size_t i = 0;
  while (i < active_.size()) {
    const std::uint32_t t = active_[i];
    const std::uint32_t clock = clock_of_[t];
    const double now = clock_time(clock);
    const bool waiting = (clock != 0 && clocks_[clock].scale == 0.0f) || (next_due_[t] > now && ends_at_[t] <= now);
    if (waiting && idle_[t] != 0) {
      ++i;
      continue;
    }
    touched_.push_back(id_of(t));
    if (next_due_[t] <= now) apply_due(t, now);
    idle_[t] = waiting ? 1 : 0;
    const std::uint32_t first = first_lane_[t];
    const std::uint32_t n = lane_count_[t];
    bool extras = false;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t lane = first + k;
      const auto [x, v] = primary_[lane].sample(now);
      current_[lane] = base_[lane] + x;
      velocity_[lane] = v;
      extras = extras || extra_head_[lane] != NO_LINK;
    }
    if (extras) {
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t lane = first + k;
        std::uint32_t prev = NO_LINK;
        std::uint32_t e = extra_head_[lane];
        while (e != NO_LINK) {
          const std::uint32_t next = extras_[e].next;
          if (extras_[e].layer.end <= now) {
            if (prev == NO_LINK)
              extra_head_[lane] = next;
            else
              extras_[prev].next = next;
            extras_[e].layer = layer::Layer{};
            extras_[e].next = free_extra_;
            free_extra_ = e;
          } else {
            const auto [x, v] = extras_[e].layer.sample(now);
            current_[lane] += x;
            velocity_[lane] += v;
            prev = e;
          }
          e = next;
        }
      }
    }
    if (now >= ends_at_[t] && next_due_[t] == NO_DUE) {
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t lane = first + k;
        drop_extras(lane);
        primary_[lane] = layer::Layer{};
        current_[lane] = base_[lane];
        velocity_[lane] = 0;
      }
      MotionEvent e;
      e.kind = MotionEvent::Kind::Settled;
      e.prop = meta_[t].prop;
      e.track = id_of(t);
      e.node = meta_[t].node;
      events_.push_back(e);
      emit_completed(t, true);
      deactivate(t);
      continue;
    }
    ++i;
  }
  event_cursor_ = events_.size();
}

bool AnimationStore::running() const {
  if (clocks_.empty()) return !active_.empty();
  for (const std::uint32_t t : active_) {
    const std::uint32_t clock = clock_of_[t];
    if (clock == 0 || clocks_[clock].scale != 0.0f) return true;
  }
  return false;
}

}  // namespace dovu_diradi::store
