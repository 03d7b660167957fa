#include "scene/state.hpp"

#include <cmath>
#include <tuple>
#include <utility>

namespace dovu_diradi::scene {
namespace {

float unit_clamp(float v) { return !(v >= 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

Pose blended(const Node& n, float p, bool reduced) {
  const Pose& a = n.presence.from;
  const Pose& b = n.presence.to;
  Pose out = phase::lerp_fx(a, b, p);
  if (reduced) {
    out.scale = 1;
    out.offset = {};
    out.relative_offset = {};
    out.blur = 0;
    out.reveal = 0;
    out.factor = 1;
  }
  out.opacity = a.opacity + (b.opacity - a.opacity) * p;
  return out;
}

// A travelling node's rectangle: each edge runs from the start frame to the landing frame
// (offset by the ancestors' origin) by the horizontal and vertical progress lanes.
std::pair<Vec2, Vec2> travel_rect(const Rect& f, const Rect& t, Vec2 base, const Lanes4& prog) {
  const float l = f.x + prog[0] * (t.x + base.x - f.x);
  const float r = f.x + f.width + prog[0] * (t.x + t.width + base.x - (f.x + f.width));
  const float top = f.y + prog[1] * (t.y + base.y - f.y);
  const float b = f.y + f.height + prog[1] * (t.y + t.height + base.y - (f.y + f.height));
  return {Vec2{l, top}, Vec2{r - l, b - top}};
}

}  // namespace

void Scene::State::present_dirty() {
  if (!std::exchange(marked, false)) return;
  const float pixel_scale = store.pixel_scale();
  const bool reduced = store.reduced_motion();
  std::array<float, 16> target{};
  bool any_dirty = false;
  for (const std::uint32_t slot : order) {
    Node& n = nodes[slot];
    if (!n.occupied) {
      any_dirty |= n.dirty;
      continue;
    }
    const bool own_dirty = n.dirty;
    n.moved_by_parent = n.parent != NO_SLOT && nodes[n.parent].dirty;
    if (n.moved_by_parent) n.dirty = true;
    any_dirty |= n.dirty;
    if (!n.dirty) continue;
    const Node* parent = n.parent != NO_SLOT ? &nodes[n.parent] : nullptr;
    const Vec2 pco = parent ? parent->content_origin : Vec2{};

    // The node's built-in tracks in one walk of its chain instead of a lookup per property.
    std::array<std::uint32_t, BUILTIN> tracks;
    tracks.fill(store::NO_LINK);
    for (std::uint32_t t = store.first_track_of(n.id); t != store::NO_LINK; t = store.meta(t).next_of_node)
      if (store.meta(t).prop < BUILTIN) tracks[store.meta(t).prop] = t;
    auto value = [&](PropId prop) {
      if (tracks[prop] == store::NO_LINK) return resting(slot, prop).value_or(Lanes4{});
      Lanes4 out{};
      const auto cur = store.current(tracks[prop]);
      for (std::size_t k = 0; k < cur.size() && k < 4; ++k) out[k] = cur[k];
      return out;
    };
    auto moving = [&](PropId prop) { return tracks[prop] != store::NO_LINK && store.is_active(tracks[prop]); };

    // World rectangle.
    Vec2 origin, size;
    if (n.path.active) {
      const Lanes4 prog = tracks[prop::TRAVEL] != store::NO_LINK ? value(prop::TRAVEL) : Lanes4{1, 1, 0, 0};
      std::tie(origin, size) = travel_rect(n.path.from, n.path.to, ancestors_origin(slot), prog);
    } else {
      const Lanes4 fl = value(prop::FRAME);
      origin = {pco.x + fl[0], pco.y + fl[1]};
      size = {fl[2] - fl[0], fl[3] - fl[1]};
      if (n.ride_trailing && parent) origin.x += parent->world_size.x - parent->frame.width;
    }

    const float p = tracks[prop::PRESENCE] != store::NO_LINK ? store.current(tracks[prop::PRESENCE])[0] : 1.0f;
    const Pose pose = blended(n, p, reduced);

    const float opacity_prop = value(prop::OPACITY)[0];
    const float scale_prop = value(prop::SCALE)[0];
    const Lanes4 offset = value(prop::OFFSET);
    const float rotation = value(prop::ROTATION)[0];
    const float blur_prop = value(prop::BLUR)[0];
    const Lanes4 radius = value(prop::RADIUS);
    const Lanes4 fill = value(prop::FILL);
    const Lanes4 mask_lanes = value(prop::MASK);

    Presented out;
    out.parent = parent ? std::optional<NodeId>(parent->id) : std::nullopt;
    out.id = n.id;
    out.corners = {radius[0], radius[1], radius[2], radius[3]};
    out.color = value::Animatable<zevo_zovi::Color>::read_lanes(fill);
    out.mask.insets = mask_lanes;
    float blur = std::fmax(pose.blur + blur_prop, 0.0f);
    if (blur < 0.015625f) blur = 0;
    out.blur = blur;
    if (n.reveal_edge != 255) {
      const float a = unit_clamp(pose.reveal);
      if (a > 0) {
        const float d = n.reveal_edge <= 1 ? size.x : size.y;
        static constexpr int SIDE[4] = {2, 0, 3, 1};  // right, left, bottom, top
        const int side = SIDE[n.reveal_edge & 3];
        out.mask.insets[side] += a * d;
        out.mask.feathers[side] = n.reveal_feather * std::fmin(a * d / std::fmax(n.reveal_feather, 0.001f), 1.0f);
      }
    }
    out.opacity = unit_clamp(pose.opacity * opacity_prop);
    const Vec2 content{origin.x + pose.offset.x + offset[0] + size.x * pose.relative_offset.x,
                       origin.y + pose.offset.y + offset[1] + size.y * pose.relative_offset.y};
    const float scale = pose.scale * scale_prop;
    const float sc = scale > 0.0f ? scale : 0.0f;  // NaN becomes 0
    out.scale = {sc, sc};
    out.rotation = rotation;
    out.pivot = {content.x + size.x * n.anchor.x, content.y + size.y * n.anchor.y};

    std::uint32_t own = 0;
    for (std::size_t k = 0; k < BUILTIN; ++k) {
      if (tracks[k] == store::NO_LINK) continue;
      n.props[k] = PropSlot{1, store.id_of(tracks[k])};
      if (store.is_active(tracks[k])) own |= INTENT_BITS[k];
    }
    if (n.path.active) own |= 3;
    std::uint32_t bits = own << 8;
    if (own != 0 || (!n.moved_by_parent && own_dirty)) bits |= 1;
    if (n.moved_by_parent && parent && parent->presented) {
      const std::uint32_t pb = parent->presented->bits;
      bits |= 2;
      bits |= (((pb >> 8) & 0xFF) | ((pb >> 16) & 0xFF)) << 16;
    }
    if (!out.mask.is_none()) bits |= 8;
    if (out.blur > 0) bits |= 16;
    out.bits = bits;
    out.factor = pose.factor;
    switch (n.presence.tag) {
      case 1:
        out.phase = Phase{Phase::Kind::Entering, 0};
        break;
      case 2:
        out.phase = Phase{Phase::Kind::Leaving, n.epoch};
        break;
      default:
        out.phase = Phase{Phase::Kind::Present, 0};
    }
    out.engaged = n.presence.tag == 2 && n.transition.flags != 0 ? 0 : 1;

    // Where the node will rest once every animation of it and its ancestors lands.
    Rest& rest = rests[slot];
    const bool parent_rests =
        !parent || (rests[n.parent].content_origin == parent->content_origin);
    const bool self_moving =
        moving(prop::TRAVEL) || moving(prop::FRAME) || moving(prop::PRESENCE) || moving(prop::OFFSET);
    if (!n.ride_trailing && parent_rests && !self_moving) {
      rest = Rest{content, size, content, false};
    } else {
      Vec2 r_origin, r_size;
      const Vec2 rpco = parent ? rests[n.parent].content_origin : Vec2{};
      auto targets_or = [&](PropId prop, Lanes4 fallback) {
        if (const std::uint32_t t = tracks[prop]; t != store::NO_LINK) {
          store.targets_of(t, store.id_of(t).generation, target);
          return Lanes4{target[0], target[1], target[2], target[3]};
        }
        return fallback;
      };
      if (n.path.active) {
        const Lanes4 prog = targets_or(prop::TRAVEL, Lanes4{1, 1, 0, 0});
        std::tie(r_origin, r_size) = travel_rect(n.path.from, n.path.to, ancestors_origin(slot), prog);
      } else {
        const Lanes4 fl = targets_or(prop::FRAME, Lanes4{n.frame.x, n.frame.y, n.frame.x + n.frame.width,
                                                           n.frame.y + n.frame.height});
        r_origin = {rpco.x + fl[0], rpco.y + fl[1]};
        r_size = {fl[2] - fl[0], fl[3] - fl[1]};
      }
      Vec2 shift{};
      if (!reduced) {
        const float pt = targets_or(prop::PRESENCE, Lanes4{1, 0, 0, 0})[0];
        const Pose at = phase::lerp_fx(n.presence.from, n.presence.to, pt);
        shift = {at.offset.x + r_size.x * at.relative_offset.x, at.offset.y + r_size.y * at.relative_offset.y};
      }
      const Lanes4 off = targets_or(prop::OFFSET, Lanes4{});
      const Vec2 rc{r_origin.x + shift.x + off[0], r_origin.y + shift.y + off[1]};
      rest = Rest{rc, r_size, rc, !(rc == content) || !(r_size == size)};
    }

    n.world_origin = origin;
    n.world_size = size;
    n.content_origin = content;
    out.rect = snap(content, size, pixel_scale);
    n.presented = out;
    n.presented_at = ++presentation;
    note_change(n.id);
    presented.push_back(out);
  }
  // With no node dirty there is no flag to clear.
  if (any_dirty)
    for (const std::uint32_t slot : order) nodes[slot].dirty = false;
}

void Scene::present() {
  State& s = *s_;
  if (s.order_dirty) rebuild_order();
  const std::size_t before = s.presented.size();
  s.present_dirty();
  if (s.trace)
    s.presented_pending.insert(s.presented_pending.end(), s.presented.begin() + static_cast<std::ptrdiff_t>(before),
                               s.presented.end());
}

FrameOut Scene::frame() {
  FrameOut out;
  frame(out);
  return out;
}

void Scene::frame(FrameOut& out) {
  State& s = *s_;
  s.store.tick();
  s.removed.erase(s.removed.begin(), s.removed.begin() + static_cast<std::ptrdiff_t>(s.removed_reported));
  s.doomed.clear();
  for (const store::MotionEvent& e : s.store.events()) {
    if (e.kind != store::MotionEvent::Kind::Settled || e.prop != prop::PRESENCE) continue;
    const auto slot = s.find(e.node);
    if (!slot) continue;
    Node& n = s.nodes[*slot];
    PhaseInput in;
    in.kind = PhaseInput::Kind::Finished;
    apply(*slot, phase::step(n.presence, n.epoch, in));
  }
  for (const store::TrackId id : s.store.touched()) {
    if (!s.store.live(id)) continue;
    const store::Meta& m = s.store.meta(id.index);
    if (m.prop != prop::PRESENCE) continue;
    const auto slot = s.find(m.node);
    if (!slot || s.nodes[*slot].presence.tag != 2) continue;
    bool listed = false;
    for (const std::uint32_t d : s.doomed) listed = listed || d == *slot;
    if (listed || s.store.lane_count(id.index) == 0) continue;
    Node& n = s.nodes[*slot];
    PhaseInput in;
    in.kind = PhaseInput::Kind::Progress;
    in.progress = s.store.current(id.index)[0];
    apply(*slot, phase::step(n.presence, n.epoch, in));
  }
  for (const store::TrackId id : s.store.touched()) {
    if (!s.store.live(id)) continue;
    const store::Meta& m = s.store.meta(id.index);
    const auto slot = s.find(m.node);
    if (!slot) continue;
    s.mark(s.nodes[*slot]);
    s.cache(*slot, m.prop, id);
  }
  s.land_travels();
  if (s.order_dirty) rebuild_order();
  s.presented.clear();
  s.presented.insert(s.presented.end(), s.presented_pending.begin(), s.presented_pending.end());
  s.presented_pending.clear();
  s.present_dirty();
  for (std::size_t i = 0; i < s.doomed.size(); ++i)
    if (s.nodes[s.doomed[i]].occupied) remove_now(s.doomed[i]);
  s.removed_reported = s.removed.size();
  out.presented.assign(s.presented.begin(), s.presented.end());
  out.removed.assign(s.removed.begin(), s.removed.end());
  out.events.assign(s.store.events().begin(), s.store.events().end());
  out.running = s.store.running();
  if (s.trace) {
    s.trace->frame(s.presented, s.removed, s.store.events(), s.intents, s.store.time());
    s.intents.clear();
  }
}

}  // namespace dovu_diradi::scene
