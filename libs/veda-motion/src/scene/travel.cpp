#include "scene/state.hpp"

#include <cmath>

namespace dovu_diradi::scene {
namespace {

Lanes4 rect_lanes(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

// Exact lanes and velocities of a property's live track.
bool exact(const Scene::State& s, std::uint32_t slot, PropId prop, std::array<float, 16>& v, std::array<float, 16>& dv) {
  const auto t = s.track(slot, prop);
  return t && s.store.sample_exact(*t, s.store.id_of(*t).generation, v, dv);
}

void animate_track(Scene::State& s, std::uint32_t track, const Lanes4& targets, const curve::Anim& timing) {
  curve::Anim a = timing;
  s.store.animate_raw(track, targets, a);
}

}  // namespace

bool Scene::travelling(NodeId id) const {
  const auto slot = s_->find(id);
  return slot && s_->nodes[*slot].path.active;
}

// Every started path is listed until it ends.
bool Scene::any_travelling() const { return !s_->travelling.empty(); }

Dual Scene::laid_dual(std::uint32_t slot) const {
  const State& s = *s_;
  const Node& n = s.nodes[slot];
  Dual d;
  std::array<float, 16> v{}, dv{};
  if (exact(s, slot, prop::FRAME, v, dv)) {
    for (int k = 0; k < 4; ++k) {
      d.value[k] = v[k];
      d.velocity[k] = dv[k];
    }
  } else {
    d.value = rect_lanes(n.frame);
  }
  if (n.parent != NO_SLOT) {
    const std::array<float, 4> o = origin_dual(n.parent);
    float shift = 0, shift_v = 0;
    if (n.ride_trailing) {
      const Dual pw = world_dual(n.parent);
      shift = (pw.value[2] - pw.value[0]) - s.nodes[n.parent].frame.width;
      shift_v = pw.velocity[2] - pw.velocity[0];
    }
    d.value[0] += o[0] + shift;
    d.value[2] += o[0] + shift;
    d.value[1] += o[1];
    d.value[3] += o[1];
    d.velocity[0] += o[2] + shift_v;
    d.velocity[2] += o[2] + shift_v;
    d.velocity[1] += o[3];
    d.velocity[3] += o[3];
  }
  return d;
}

namespace {
Dual path_dual(const Scene::State& s, std::uint32_t slot, const Path& path, Vec2 base) {
  std::array<float, 16> v{}, dv{};
  float px = 1, py = 1, vx = 0, vy = 0;
  if (exact(s, slot, prop::TRAVEL, v, dv)) {
    px = v[0];
    py = v[1];
    vx = dv[0];
    vy = dv[1];
  }
  const Lanes4 from = rect_lanes(path.from);
  const Lanes4 dest{path.to.x + base.x, path.to.y + base.y, path.to.x + path.to.width + base.x,
                    path.to.y + path.to.height + base.y};
  Dual d;
  const float p[4] = {px, py, px, py};
  const float dp[4] = {vx, vy, vx, vy};
  for (int k = 0; k < 4; ++k) {
    d.value[k] = from[k] + p[k] * (dest[k] - from[k]);
    d.velocity[k] = dp[k] * (dest[k] - from[k]);
  }
  return d;
}
}  // namespace

Dual Scene::world_dual(std::uint32_t slot) const {
  const Node& n = s_->nodes[slot];
  if (n.path.active) return path_dual(*s_, slot, n.path, s_->ancestors_origin(slot));
  return laid_dual(slot);
}

std::array<float, 4> Scene::origin_dual(std::uint32_t slot) const {
  const State& s = *s_;
  const Node& n = s.nodes[slot];
  const Dual w = world_dual(slot);
  std::array<float, 4> o{w.value[0], w.value[1], w.velocity[0], w.velocity[1]};
  std::array<float, 16> v{}, dv{};
  if (exact(s, slot, prop::OFFSET, v, dv)) {
    o[0] += v[0];
    o[1] += v[1];
    o[2] += dv[0];
    o[3] += dv[1];
  }
  if (!s.store.reduced_motion()) {
    float p = 1, vp = 0;
    if (exact(s, slot, prop::PRESENCE, v, dv)) {
      p = v[0];
      vp = dv[0];
    }
    const Pose& a = n.presence.from;
    const Pose& b = n.presence.to;
    const float w_ = w.value[2] - w.value[0], h = w.value[3] - w.value[1];
    const float vw = w.velocity[2] - w.velocity[0], vh = w.velocity[3] - w.velocity[1];
    const float rx = a.relative_offset.x + (b.relative_offset.x - a.relative_offset.x) * p;
    const float ry = a.relative_offset.y + (b.relative_offset.y - a.relative_offset.y) * p;
    o[0] += a.offset.x + (b.offset.x - a.offset.x) * p + w_ * rx;
    o[1] += a.offset.y + (b.offset.y - a.offset.y) * p + h * ry;
    o[2] += (b.offset.x - a.offset.x) * vp + vw * rx + w_ * (b.relative_offset.x - a.relative_offset.x) * vp;
    o[3] += (b.offset.y - a.offset.y) * vp + vh * ry + h * (b.relative_offset.y - a.relative_offset.y) * vp;
  }
  return o;
}

Dual Scene::exact_world(std::uint32_t slot) const { return world_dual(slot); }

std::pair<std::uint64_t, float> Scene::sampling_error() const {
  const State& s = *s_;
  std::uint64_t count = 0;
  float worst = 0;
  const float scale = s.store.pixel_scale();
  for (const std::uint32_t slot : s.order) {
    const Node& n = s.nodes[slot];
    if (!n.occupied || !n.presented) continue;
    const std::array<float, 4> o = origin_dual(slot);
    const Dual w = world_dual(slot);
    const Rect& r = n.presented->rect;
    const float want[4] = {o[0], o[1], o[0] + (w.value[2] - w.value[0]), o[1] + (w.value[3] - w.value[1])};
    const float got[4] = {r.x, r.y, r.x + r.width, r.y + r.height};
    for (int k = 0; k < 4; ++k) worst = std::fmax(worst, std::fabs(got[k] - want[k]) * scale);
    count += 4;
  }
  return {count, worst};
}

void Scene::end_path(std::uint32_t slot) {
  State& s = *s_;
  Node& n = s.nodes[slot];
  n.path.active = false;
  for (std::size_t i = 0; i < s.travelling.size(); ++i)
    if (s.travelling[i] == slot) {
      s.travelling.erase(s.travelling.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (const auto t = s.store.find(n.id, prop::TRAVEL)) {
    s.store.unlink_node(n.id, *t);
    s.store.free_track(*t);
  }
  s.uncache(slot, prop::TRAVEL);
}

void Scene::start_path(std::uint32_t slot, std::array<float, 4> from, std::array<float, 4> vel,
                       const LayoutAnim& anim) {
  State& s = *s_;
  Node& n = s.nodes[slot];
  const Vec2 base = s.ancestors_origin(slot);
  const Lanes4 dest{base.x + n.frame.x, base.y + n.frame.y, base.x + n.frame.x + n.frame.width,
                    base.y + n.frame.y + n.frame.height};
  auto speed = [&](int a, int b) {
    const float da = dest[a] - from[a], db = dest[b] - from[b];
    const float den = da * da + db * db;
    return den < 1e-6f ? 0.0f : (da * vel[a] + db * vel[b]) / den;
  };
  const float hx = speed(0, 2), vy = speed(1, 3);
  n.path = Path{true, Rect{from[0], from[1], from[2] - from[0], from[3] - from[1]}, n.frame, base};
  bool listed = false;
  for (const std::uint32_t t : s.travelling) listed = listed || t == slot;
  if (!listed) s.travelling.push_back(slot);
  const auto [tid, changed] = s.store.set_changed(n.id, prop::TRAVEL, 1, Vec2{0, 0});
  s.cache(slot, prop::TRAVEL, tid);
  curve::Anim ax = anim.x, ay = anim.y;
  const std::array<float, 2> vx_lanes{hx, 0}, vy_lanes{hx, vy};
  s.store.animate_raw(tid.index, std::array<float, 2>{1, 0}, ax, std::span<const float>(vx_lanes));
  s.store.animate_raw(tid.index, std::array<float, 2>{1, 1}, ay, std::span<const float>(vy_lanes));
  if (s.track(slot, prop::FRAME)) {
    const auto [fid, fchanged] = s.store.set_changed(n.id, prop::FRAME, 0, n.frame);
    s.cache(slot, prop::FRAME, fid);
  }
  s.mark(n);
  (void)changed;
}

void Scene::rebase_trailing(std::uint32_t slot, float dx) {
  State& s = *s_;
  for (std::uint32_t c = s.nodes[slot].first_child; c != NO_SLOT; c = s.nodes[c].next_sibling) {
    Node& child = s.nodes[c];
    if (!child.ride_trailing) continue;
    child.frame.x += dx;
    if (child.path.active) child.path.to.x += dx;
    s.mark(child);
    if (const auto t = s.track(c, prop::FRAME)) s.store.translate(*t, std::array<float, 4>{dx, 0, dx, 0});
  }
}

void Scene::set_ride_trailing(NodeId id, bool on) {
  if (const auto slot = s_->find(id)) set_ride_trailing_at(*slot, on);
}

void Scene::set_ride_trailing_at(std::uint32_t slot, bool on) {
  s_->check_slot(slot);
  Node& n = s_->nodes[slot];
  if (n.ride_trailing != on) s_->mark(n);
  n.ride_trailing = on;
}

void Scene::land_frame(NodeId id, Rect frame) {
  State& s = *s_;
  const auto slot = s.find(id);
  if (!slot) return;
  Node& n = s.nodes[*slot];
  if (frame == n.frame && !n.path.active && !s.running(*slot, prop::FRAME)) return;
  if (frame.width != n.frame.width) rebase_trailing(*slot, frame.width - n.frame.width);
  end_path(*slot);
  n.frame = frame;
  const auto [tid, changed] = s.store.set_changed(id, prop::FRAME, 0, frame);
  s.cache(*slot, prop::FRAME, tid);
  s.mark(n);
  (void)changed;
}

void Scene::land_path(NodeId id) {
  State& s = *s_;
  const auto slot = s.find(id);
  if (!slot || !s.nodes[*slot].path.active) return;
  const Rect to = s.nodes[*slot].path.to;
  end_path(*slot);
  const auto [tid, changed] = s.store.set_changed(id, prop::FRAME, 0, to);
  s.cache(*slot, prop::FRAME, tid);
  s.mark(s.nodes[*slot]);
  (void)changed;
}

void Scene::set_frame_drawn(NodeId id, Rect frame, const LayoutAnim& anim, std::pair<Vec2, Vec2> jump) {
  if (const auto slot = s_->find(id)) set_frame_drawn_at(*slot, frame, anim, jump);
}

void Scene::set_frame_drawn_at(std::uint32_t slot, Rect frame, const LayoutAnim& anim, std::pair<Vec2, Vec2> jump) {
  State& s = *s_;
  s.check_slot(slot);
  const NodeId id = s.nodes[slot].id;
  {
    Node& n = s.nodes[slot];
    if (frame == n.frame && !n.path.active && !s.track(slot, prop::FRAME)) return;
    if (frame.width != n.frame.width) rebase_trailing(slot, frame.width - n.frame.width);
  }
  const bool instant = anim.instant();
  const Lanes4 want = rect_lanes(frame);
  const auto frame_track = s.track(slot, prop::FRAME);
  const bool frame_running = frame_track && s.store.is_active(*frame_track);
  if (instant && !s.nodes[slot].path.active && s.retarget_guard && frame_running) {
    const Lanes4 t = s.store.lane_targets_4(*frame_track);
    bool close = true;
    for (int k = 0; k < 4; ++k) close = close && std::fabs(t[k] - want[k]) <= 0.001f;
    if (close) return;
  }
  if (instant && (s.nodes[slot].path.active || frame_running)) {
    end_path(slot);
    s.nodes[slot].frame = frame;
    const auto [tid, changed] = s.store.set_changed(id, prop::FRAME, 0, frame);
    s.cache(slot, prop::FRAME, tid);
    s.mark(s.nodes[slot]);
    (void)changed;
    return;
  }
  if (frame == s.nodes[slot].frame && !s.nodes[slot].path.active) return;
  s.record_intent(id, 3, phase::rate(anim.x));
  if (!anim.travel || s.store.reduced_motion()) {
    if (s.nodes[slot].path.active) {
      // Hand the travel over to FRAME: the relative rectangle and velocity it has now.
      Dual w = world_dual(slot);
      const Node& n = s.nodes[slot];
      std::array<float, 4> po{};
      float shift = 0, shift_v = 0;
      if (n.parent != NO_SLOT) {
        po = origin_dual(n.parent);
        if (n.ride_trailing) {
          const Dual pw = world_dual(n.parent);
          shift = (pw.value[2] - pw.value[0]) - s.nodes[n.parent].frame.width;
          shift_v = pw.velocity[2] - pw.velocity[0];
        }
      }
      const float ox[4] = {po[0] + shift, po[1], po[0] + shift, po[1]};
      const float ov[4] = {po[2] + shift_v, po[3], po[2] + shift_v, po[3]};
      Lanes4 rel{}, rel_v{};
      for (int k = 0; k < 4; ++k) {
        rel[k] = w.value[k] - ox[k];
        rel_v[k] = w.velocity[k] - ov[k];
      }
      end_path(slot);
      const auto [tid, changed] = s.store.set_changed_lanes(id, prop::FRAME, 0, rel);
      s.cache(slot, prop::FRAME, tid);
      curve::Anim hand;
      hand.curve = curve::Curve{spring::Spring{0.5f, 0.0f}};
      s.store.animate_raw(tid.index, rel, hand, std::span<const float>(rel_v));
      (void)changed;
    } else if (!s.track(slot, prop::FRAME)) {
      track_set(slot, s.nodes[slot].frame);
    }
    s.nodes[slot].frame = frame;
    const std::uint32_t t = *s.track(slot, prop::FRAME);
    const Lanes4 old = s.store.lane_targets_4(t);
    if (!anim.edges) {
      animate_track(s, t, Lanes4{want[0], old[1], want[2], old[3]}, anim.x);
      animate_track(s, t, want, anim.y);
    } else {
      const bool right = want[0] + want[2] > old[0] + old[2];
      const bool down = want[1] + want[3] > old[1] + old[3];
      const curve::Anim& left_t = right ? anim.edges->trailing : anim.edges->leading;
      const curve::Anim& right_t = right ? anim.edges->leading : anim.edges->trailing;
      const curve::Anim& top_t = down ? anim.edges->trailing : anim.edges->leading;
      const curve::Anim& bottom_t = down ? anim.edges->leading : anim.edges->trailing;
      const curve::Anim* timing[4] = {&left_t, &top_t, &right_t, &bottom_t};
      for (const int k : {0, 2, 1, 3}) {
        Lanes4 targets = s.store.lane_targets_4(t);
        targets[k] = want[k];
        animate_track(s, t, targets, *timing[k]);
      }
    }
    s.mark(s.nodes[slot]);
    return;
  }
  const Node& n = s.nodes[slot];
  Dual w = n.path.active ? path_dual(s, slot, n.path, n.path.base) : world_dual(slot);
  w.value[0] += jump.first.x;
  w.value[2] += jump.first.x;
  w.value[1] += jump.first.y;
  w.value[3] += jump.first.y;
  w.velocity[0] += jump.second.x;
  w.velocity[2] += jump.second.x;
  w.velocity[1] += jump.second.y;
  w.velocity[3] += jump.second.y;
  s.nodes[slot].frame = frame;
  start_path(slot, w.value, w.velocity, anim);
}

std::optional<std::array<float, 4>> Scene::path_lead(NodeId id) const {
  const State& s = *s_;
  const auto slot = s.find(id);
  if (!slot || !s.nodes[*slot].path.active) return std::nullopt;
  const Node& n = s.nodes[*slot];
  const float tol = 1.0f / (64.0f * s.store.pixel_scale());
  if (std::fabs(n.path.from.width - n.frame.width) > tol || std::fabs(n.path.from.height - n.frame.height) > tol)
    return std::nullopt;
  const Dual p = path_dual(s, *slot, n.path, s.ancestors_origin(*slot));
  const Dual l = laid_dual(*slot);
  return std::array<float, 4>{p.value[0] - l.value[0], p.value[1] - l.value[1], p.velocity[0] - l.velocity[0],
                              p.velocity[1] - l.velocity[1]};
}

void Scene::launch(NodeId id, Rect from, const LayoutAnim& anim) {
  State& s = *s_;
  const auto slot = s.find(id);
  if (!slot || s.store.reduced_motion()) return;
  Node& n = s.nodes[*slot];
  PhaseInput in;
  in.kind = PhaseInput::Kind::Settle;
  apply(*slot, phase::step(n.presence, n.epoch, in));
  start_path(*slot, rect_lanes(from), {}, anim);
  s.record_intent(id, 1, phase::rate(anim.y));
}

void Scene::match_geometry_offset(NodeId old_id, NodeId new_id, const LayoutAnim& anim, Vec2 offset) {
  State& s = *s_;
  const auto old_slot = s.find(old_id);
  const auto new_slot = s.find(new_id);
  if (!old_slot || !new_slot) return;
  if (s.store.reduced_motion()) {
    remove(old_id);
    Node& n = s.nodes[*new_slot];
    PhaseInput in;
    in.kind = PhaseInput::Kind::Restart;
    in.timing = phase::timing_of(n.transition.enter_spring, 0);
    apply(*new_slot, phase::step(n.presence, n.epoch, in));
    return;
  }
  const Dual w = world_dual(*old_slot);
  std::array<float, 16> v{}, dv{};
  const Node& old_node = s.nodes[*old_slot];
  Corners corners = old_node.corners;
  if (exact(s, *old_slot, prop::RADIUS, v, dv)) corners = {v[0], v[1], v[2], v[3]};
  zevo_zovi::Color color = old_node.color;
  if (exact(s, *old_slot, prop::FILL, v, dv)) color = value::Animatable<zevo_zovi::Color>::read_lanes(v);
  {
    Node& n = s.nodes[*new_slot];
    PhaseInput in;
    in.kind = PhaseInput::Kind::Settle;
    apply(*new_slot, phase::step(n.presence, n.epoch, in));
  }
  std::array<float, 4> from = w.value;
  from[0] += offset.x;
  from[2] += offset.x;
  from[1] += offset.y;
  from[3] += offset.y;
  start_path(*new_slot, from, w.velocity, anim);
  Node& n = s.nodes[*new_slot];
  const auto [rid, rc] = s.store.set_changed(new_id, prop::RADIUS, 6, corners);
  s.cache(*new_slot, prop::RADIUS, rid);
  std::array<float, 4> rest_corners{n.corners.top_left, n.corners.top_right, n.corners.bottom_right,
                                    n.corners.bottom_left};
  curve::Anim ax = anim.x;
  s.store.animate_raw(rid.index, rest_corners, ax);
  const auto [fid, fc] = s.store.set_changed(new_id, prop::FILL, 5, color);
  s.cache(*new_slot, prop::FILL, fid);
  Lanes4 rest_fill{};
  value::Animatable<zevo_zovi::Color>::write_lanes(n.color, rest_fill);
  curve::Anim ay = anim.y;
  s.store.animate_raw(fid.index, rest_fill, ay);
  s.mark(n);
  s.record_intent(new_id, 11, phase::rate(anim.y));
  (void)rc;
  (void)fc;
  remove_now(*old_slot);
}

void Scene::State::land_travels() {
  static constexpr PropId HOLD[] = {prop::FRAME, prop::TRAVEL, prop::OFFSET, prop::PRESENCE,
                                    prop::SCALE, prop::OPACITY, prop::BLUR};
  for (std::size_t i = travelling.size(); i-- > 0;) {
    const std::uint32_t slot = travelling[i];
    Node& n = nodes[slot];
    bool moving = running(slot, prop::TRAVEL);
    for (std::uint32_t a = n.parent; a != NO_SLOT && !moving; a = nodes[a].parent)
      for (const PropId p : HOLD) moving = moving || running(a, p);
    if (moving) {
      n.path.base = ancestors_origin(slot);
      continue;
    }
    const Rect to = n.path.active ? n.path.to : n.frame;
    const auto [tid, changed] = store.set_changed(n.id, prop::FRAME, 0, to);
    cache(slot, prop::FRAME, tid);
    mark(n);
    (void)changed;
    // end the path
    n.path.active = false;
    travelling.erase(travelling.begin() + static_cast<std::ptrdiff_t>(i));
    if (const auto t = store.find(n.id, prop::TRAVEL)) {
      store.unlink_node(n.id, *t);
      store.free_track(*t);
    }
    uncache(slot, prop::TRAVEL);
  }
}

}  // namespace dovu_diradi::scene
