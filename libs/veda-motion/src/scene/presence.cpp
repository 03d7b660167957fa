#include "scene/state.hpp"

#include <base/panic.hpp>

#include <fmt/format.h>

#include <cmath>

namespace dovu_diradi::scene {
namespace {

constexpr Pose IDENTITY{};
using Code = PhaseEffect::Code;

float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

std::array<float, 9> parts(const Pose& p) {
  return {p.opacity, p.scale, p.offset.x, p.offset.y, p.relative_offset.x, p.relative_offset.y, p.blur, p.reveal,
          p.factor};
}
Pose from_parts(const std::array<float, 9>& a) {
  return Pose{a[0], a[1], {a[2], a[3]}, {a[4], a[5]}, a[6], a[7], a[8]};
}

PhaseEffect effect(Code code, float value = 0) {
  PhaseEffect e;
  e.code = code;
  e.value = value;
  return e;
}
PhaseEffect animate_presence(float target, const curve::Anim& timing) {
  PhaseEffect e = effect(Code::AnimatePresence, target);
  e.timing = timing;
  return e;
}
PhaseEffect intent_effect(const curve::Anim& timing) {
  PhaseEffect e = effect(Code::Intent, phase::rate(timing));
  e.bits = 20;
  return e;
}
PhaseEffect anchor_effect(const transition::Look& look) {
  PhaseEffect e = effect(Code::SetAnchor);
  e.anchor = {look.anchor[0], look.anchor[1]};
  return e;
}
PhaseEffect reveal_effect(const transition::Look& look) {
  PhaseEffect e = effect(Code::SetReveal);
  e.slide = look.slide;
  return e;
}

bool identity_look(const transition::Look& l) {
  return l.opacity == 1 && l.scale == 1 && l.factor == 1 && l.blur == 0 && l.shift == std::array<float, 4>{} &&
         l.slide.edge == 255;
}

bool plain_fade(const transition::Look& l) {
  return l.opacity == 0 && l.scale == 1 && l.anchor == std::array<float, 2>{0.5f, 0.5f} &&
         l.shift == std::array<float, 4>{} && l.blur == 0 && l.factor == 1 && !l.flag && l.slide.edge == 255;
}

}  // namespace

void PhaseEffects::push(const PhaseEffect& e) { items[count++] = e; }

namespace phase {

Pose lerp_fx(const Pose& a, const Pose& b, float t) {
  const auto x = parts(a), y = parts(b);
  std::array<float, 9> out{};
  for (std::size_t i = 0; i < 9; ++i) out[i] = x[i] * (1.0f - t) + y[i] * t;
  return from_parts(out);
}

transition::Look clamp_look(const transition::Look& look, bool exit) {
  transition::Look l = look;
  l.opacity = exit ? 0.0f : clampf(l.opacity, 0, 1);
  l.scale = l.flag ? clampf(l.scale, 0.5f, 1.1f) : clampf(l.scale, 0.9f, 1.1f);
  const bool shifted = l.shift != std::array<float, 4>{};
  l.blur = shifted ? 0.0f : clampf(l.blur, 0, 4);
  l.factor = clampf(l.factor, 0, 1);
  return l;
}

Pose pose_of(const transition::Look& l) {
  return Pose{l.opacity, l.scale, {l.shift[0], l.shift[1]}, {l.shift[2], l.shift[3]}, l.blur,
              l.slide.edge != 255 ? 1.0f : 0.0f, l.factor};
}

curve::Anim timing_of(spring::Spring s, float delay) {
  curve::Anim a;
  const bool instant = (s.duration == 0.000001f && s.bounce == 0.0f) || !(s.duration > 0.0f);
  a.curve = instant ? curve::Curve{curve::Instant{}} : curve::Curve{s};
  a.delay = delay;
  return a;
}

float rate(const curve::Anim& timing) {
  const curve::Curve& c = timing.curve;
  if (const auto* s = std::get_if<spring::Spring>(&c.v)) return s->duration;
  if (const auto* e = std::get_if<curve::Eased>(&c.v)) return e->duration;
  if (const auto* cu = std::get_if<curve::Cubic>(&c.v)) return cu->duration;
  if (const auto* d = std::get_if<curve::Decay>(&c.v)) return 1.0f / std::fmax(d->rate, 0.001f);
  return 0.0f;
}

PhaseEffects step(PresenceState& st, std::uint32_t& epoch, const PhaseInput& in) {
  PhaseEffects fx;
  using K = PhaseInput::Kind;
  switch (in.kind) {
    case K::Insert:
      st.from = pose_of(in.look);
      st.to = IDENTITY;
      if (in.animate) {
        st.tag = 1;
        fx.push(effect(Code::SetPresence, 0));
        fx.push(animate_presence(1, in.timing));
        fx.push(intent_effect(in.timing));
      } else {
        st.tag = 0;
        fx.push(effect(Code::SetPresenceUnlessRest, 1));
      }
      break;
    case K::Revive: {
      const float p = in.progress;
      epoch += 1;
      st.tag = 1;
      if (p <= 0.001f) {
        st.from = pose_of(in.look);
      } else {
        const auto cur = parts(lerp_fx(st.from, st.to, p));
        const auto id = parts(IDENTITY);
        auto from = parts(st.from);
        for (std::size_t i = 0; i < 8; ++i) from[i] = (cur[i] - p * id[i]) / std::fmax(1.0f - p, 0.001f);
        st.from = from_parts(from);
      }
      st.to = IDENTITY;
      fx.push(effect(Code::MarkDirty));
      fx.push(animate_presence(1, in.timing));
      fx.push(intent_effect(in.timing));
      break;
    }
    case K::AppearNow:
      epoch += 1;
      st.tag = 0;
      st.from = pose_of(in.look);
      st.to = IDENTITY;
      fx.push(anchor_effect(in.look));
      fx.push(reveal_effect(in.look));
      fx.push(effect(Code::SetPresence, 1));
      break;
    case K::Settle:
      st.tag = 0;
      st.from = IDENTITY;
      fx.push(effect(Code::SetPresence, 1));
      break;
    case K::Restart:
      st.tag = 1;
      fx.push(effect(Code::SetPresence, 0));
      fx.push(animate_presence(1, in.timing));
      break;
    case K::Exit: {
      if (st.tag == 2) break;
      const float p = in.progress;
      const Pose current = lerp_fx(st.from, st.to, p);
      const float opacity = st.from.opacity + p * (st.to.opacity - st.from.opacity);
      if (p < 0.001f && opacity < 0.001953125f) {
        fx.push(effect(Code::RemoveNow));
        break;
      }
      const Pose exit = pose_of(in.look);
      if (p < 0.001f) {
        st.to = current;
      } else if (p >= 0.999f) {
        st.to = IDENTITY;
      } else {
        const auto cur = parts(current), ex = parts(exit);
        auto to = parts(st.to);
        for (std::size_t i = 0; i < 8; ++i) to[i] = ex[i] + (cur[i] - ex[i]) / std::fmax(p, 0.001f);
        st.to = from_parts(to);
      }
      epoch += 1;
      st.tag = 2;
      st.from = exit;
      if (in.look.scale != 1.0f) fx.push(anchor_effect(in.look));
      if (in.look.slide.edge != 255) fx.push(reveal_effect(in.look));
      fx.push(effect(Code::MarkDirty));
      fx.push(p < 0.001f ? effect(Code::SetPresence, 1) : effect(Code::EnsurePresence));
      fx.push(animate_presence(0, in.timing));
      fx.push(intent_effect(in.timing));
      break;
    }
    case K::Finished:
      if (st.tag == 1)
        st.tag = 0;
      else if (st.tag == 2)
        fx.push(effect(Code::ScheduleRemoval));
      break;
    case K::Progress:
      if (st.tag == 2 && st.from.opacity + in.progress * (st.to.opacity - st.from.opacity) < 0.003921569f)
        fx.push(effect(Code::ScheduleRemoval));
      break;
  }
  return fx;
}

}  // namespace phase

void Scene::apply(std::uint32_t slot, const PhaseEffects& effects) {
  State& s = *s_;
  // Every presence step of a held node comes here.
  s.leaving_known = false;
  for (const PhaseEffect& e : effects) {
    if (!s.nodes[slot].occupied) return;
    Node& n = s.nodes[slot];
    const NodeId id = n.id;
    switch (e.code) {
      case Code::SetPresenceUnlessRest:
        if (!s.track(slot, prop::PRESENCE) && e.value == 1.0f) break;
        [[fallthrough]];
      case Code::SetPresence: {
        const auto [tid, changed] = s.store.set_changed(id, prop::PRESENCE, 7, e.value);
        s.cache(slot, prop::PRESENCE, tid);
        if (changed) s.mark(n);
        break;
      }
      case Code::EnsurePresence:
        if (!s.track(slot, prop::PRESENCE)) {
          const auto [tid, changed] = s.store.set_changed(id, prop::PRESENCE, 7, 1.0f);
          s.cache(slot, prop::PRESENCE, tid);
          if (changed) s.mark(n);
        }
        break;
      case Code::AnimatePresence: {
        const auto [tid, changed] = s.store.animate_changed(id, prop::PRESENCE, 7, e.timing, e.value);
        s.cache(slot, prop::PRESENCE, tid);
        if (changed) s.mark(n);
        break;
      }
      case Code::MarkDirty:
        s.mark(n);
        break;
      case Code::SetAnchor:
        n.anchor = e.anchor;
        break;
      case Code::SetReveal:
        n.reveal_feather = e.slide.width;
        n.reveal_edge = e.slide.edge;
        break;
      case Code::ScheduleRemoval: {
        bool listed = false;
        for (const std::uint32_t d : s.doomed) listed = listed || d == slot;
        if (!listed) s.doomed.push_back(slot);
        break;
      }
      case Code::RemoveNow:
        remove_now(slot);
        return;
      case Code::Intent:
        s.record_intent(id, e.bits, e.value);
        break;
    }
  }
}

void Scene::insert_delayed(NodeId id, const InsertSpec& spec, bool animate, float delay) {
  State& s = *s_;
  if (const auto existing = s.find(id)) {
    const std::uint32_t slot = *existing;
    s.nodes[slot].transition = spec.transition;
    if (s.nodes[slot].presence.tag == 2) {
      if (animate) {
        revive(slot);
      } else {
        PhaseInput in;
        in.kind = PhaseInput::Kind::AppearNow;
        in.look = phase::clamp_look(spec.transition.enter, false);
        Node& n = s.nodes[slot];
        apply(slot, phase::step(n.presence, n.epoch, in));
        set_frame_drawn(id, spec.frame, LayoutAnim{}, {});
        return;
      }
    }
    const Node& n = s.nodes[slot];
    if (spec.frame == n.frame || n.path.active) return;
    set_frame_drawn(id, spec.frame, LayoutAnim::springs(spring::Spring{0.4f, 0.0f}), {});
    return;
  }
  std::uint32_t parent = NO_SLOT;
  if (spec.parent) {
    const auto p = s.find(*spec.parent);
    if (!p)
      base::panic(
          fmt::format("insert {}: parent {} isn't in the scene", props::node_debug(id), props::node_debug(*spec.parent)));
    parent = *p;
  }
  const transition::Look look = phase::clamp_look(spec.transition.enter, false);
  const bool own = animate && !identity_look(look);
  auto entering_rule = [&](std::uint32_t ancestor) {
    if (s.track(ancestor, prop::PRESENCE) && s.presence_exact(ancestor) < 0.5f) return false;
    return own;
  };
  bool animated = own;
  if (parent != NO_SLOT) {
    if (delay <= 0 && plain_fade(spec.transition.enter)) {
      for (std::uint32_t a = parent; a != NO_SLOT; a = s.nodes[a].parent) {
        const std::uint32_t tag = s.nodes[a].presence.tag;
        if (tag == 1) {
          animated = entering_rule(a);
          break;
        }
        if (tag == 2) {
          animated = false;
          break;
        }
      }
    } else {
      const std::uint32_t tag = s.nodes[parent].presence.tag;
      animated = tag == 0 ? own : (tag == 1 ? entering_rule(parent) : false);
    }
  }
  PhaseInput in;
  in.kind = PhaseInput::Kind::Insert;
  in.animate = animated;
  in.look = look;
  in.timing = phase::timing_of(spec.transition.enter_spring, std::isfinite(delay) ? std::fmax(delay, 0.0f) : 0.0f);
  PresenceState presence;
  std::uint32_t epoch = 0;
  const PhaseEffects fx = phase::step(presence, epoch, in);

  std::uint32_t slot;
  if (!s.free_slots.empty()) {
    slot = s.free_slots.back();
    s.free_slots.pop_back();
    s.rests[slot] = Rest{};
  } else {
    slot = static_cast<std::uint32_t>(s.nodes.size());
    s.nodes.emplace_back();
    s.rests.emplace_back();
  }
  Node& n = s.nodes[slot];
  n = Node{};
  n.presented_at = ++s.presentation;
  s.note_change(id);
  n.reveal_feather = look.slide.width;
  n.reveal_edge = look.slide.edge;
  n.id = id;
  n.frame = spec.frame;
  n.corners = spec.corners;
  n.color = spec.color;
  n.opacity = spec.opacity;
  n.anchor = {look.anchor[0], look.anchor[1]};
  n.presence = presence;
  n.transition = spec.transition;
  n.parent = parent;
  n.epoch = 0;
  n.occupied = true;
  s.leaving_known = false;
  s.mark(n);
  if (parent != NO_SLOT) {
    Node& p = s.nodes[parent];
    n.prev_sibling = p.last_child;
    if (p.last_child != NO_SLOT)
      s.nodes[p.last_child].next_sibling = slot;
    else
      p.first_child = slot;
    p.last_child = slot;
  } else {
    n.prev_sibling = s.last_root;
    if (s.last_root != NO_SLOT)
      s.nodes[s.last_root].next_sibling = slot;
    else
      s.first_root = slot;
    s.last_root = slot;
  }
  s.enter(id, slot);
  s.order_dirty = true;
  apply(slot, fx);
}

void Scene::set_transition(NodeId id, const transition::Transition& t) {
  if (const auto slot = s_->find(id)) set_transition_at(*slot, t);
}

void Scene::set_transition_at(std::uint32_t slot, const transition::Transition& t) {
  s_->check_slot(slot);
  if (s_->nodes[slot].presence.tag != 2) s_->nodes[slot].transition = t;
}

void Scene::remove(NodeId id) {
  const auto slot = s_->find(id);
  if (!slot) return;
  Node& n = s_->nodes[*slot];
  if (n.presence.tag == 2) return;
  PhaseInput in;
  in.kind = PhaseInput::Kind::Exit;
  in.progress = s_->presence_exact(*slot);
  in.look = phase::clamp_look(n.transition.exit, true);
  in.timing = phase::timing_of(n.transition.exit_spring, 0);
  apply(*slot, phase::step(n.presence, n.epoch, in));
}

void Scene::revive(std::uint32_t slot) {
  if (slot >= s_->nodes.size() || !s_->nodes[slot].occupied) return;
  Node& n = s_->nodes[slot];
  PhaseInput in;
  in.kind = PhaseInput::Kind::Revive;
  in.progress = s_->presence_exact(slot);
  in.look = phase::clamp_look(n.transition.enter, false);
  in.timing = phase::timing_of(n.transition.enter_spring, 0);
  apply(slot, phase::step(n.presence, n.epoch, in));
}

void Scene::reenter(NodeId id) {
  const auto slot = s_->find(id);
  if (!slot || s_->nodes[*slot].presence.tag != 0) return;
  const auto [tid, changed] = s_->store.set_changed(id, prop::PRESENCE, 7, 0.0f);
  s_->cache(*slot, prop::PRESENCE, tid);
  if (changed) s_->mark(s_->nodes[*slot]);
  revive(*slot);
}

void Scene::enter_now(NodeId id) {
  const auto slot = s_->find(id);
  if (!slot || s_->nodes[*slot].presence.tag != 1) return;
  Node& n = s_->nodes[*slot];
  PhaseInput in;
  in.kind = PhaseInput::Kind::AppearNow;
  in.look = phase::clamp_look(n.transition.enter, false);
  apply(*slot, phase::step(n.presence, n.epoch, in));
}

void Scene::land_waiting(NodeId id) {
  const auto slot = s_->find(id);
  if (!slot || s_->nodes[*slot].presence.tag != 1) return;
  if (!s_->track(*slot, prop::PRESENCE) || !(s_->presence_exact(*slot) < 0.001f)) return;
  enter_now(id);
}

void Scene::unmount(NodeId id) {
  if (const auto slot = s_->find(id)) remove_now(*slot);
}

void Scene::remove_now(std::uint32_t root) {
  State& s = *s_;
  if (root >= s.nodes.size() || !s.nodes[root].occupied) return;
  s.stack.clear();
  s.stack.push_back(root);
  while (!s.stack.empty()) {
    const std::uint32_t slot = s.stack.back();
    Node& n = s.nodes[slot];
    if (n.first_child != NO_SLOT) {
      s.stack.push_back(n.first_child);
      continue;
    }
    s.stack.pop_back();
    if (n.prev_sibling != NO_SLOT)
      s.nodes[n.prev_sibling].next_sibling = n.next_sibling;
    else if (n.parent != NO_SLOT)
      s.nodes[n.parent].first_child = n.next_sibling;
    else
      s.first_root = n.next_sibling;
    if (n.next_sibling != NO_SLOT)
      s.nodes[n.next_sibling].prev_sibling = n.prev_sibling;
    else if (n.parent != NO_SLOT)
      s.nodes[n.parent].last_child = n.prev_sibling;
    else
      s.last_root = n.prev_sibling;
    for (std::size_t i = 0; i < s.travelling.size(); ++i)
      if (s.travelling[i] == slot) {
        s.travelling.erase(s.travelling.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    s.store.remove_node(n.id);
    s.leave(n.id);
    n.occupied = false;
    s.leaving_known = false;
    n.dirty = false;
    n.parent = n.first_child = n.last_child = n.next_sibling = n.prev_sibling = NO_SLOT;
    n.presented.reset();
    ++s.presentation;
    s.note_change(n.id);
    n.path = Path{};
    n.props = {};
    s.free_slots.push_back(slot);
    s.removed.push_back(n.id);
    s.order_dirty = true;
  }
}

}  // namespace dovu_diradi::scene
