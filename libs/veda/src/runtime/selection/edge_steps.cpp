// Edge auto-scroll while selecting.
#include <veda/runtime/selection/edge_steps.hpp>

#include <veda/runtime/core.hpp>
#include <veda/el/handler_set.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veda::runtime::selection::selectable::edge_scroll {
namespace {

enum : std::uint32_t { IDLE = 0, ARMED = 1, STEPPED = 2, HELD = 3 };

bool es_live(const std::optional<EdgeInfo>& e) { return e && e->speed != 0 && e->room > 0; }

void es_arm(EdgeScroll& s, const EdgeInfo& e, double now, EdgeEffects& out) {
  ++s.counter;
  s.phase = ARMED;
  s.generation = s.counter;
  s.scroller = e.scroller;
  s.last_time = s.due = now;
  s.more = 0;
  out.push(Effect{Effect::WakeAt{now}});
}

void es_rest(EdgeScroll& s, const std::optional<EdgeInfo>& e) {
  s.phase = e && e->speed != 0 ? HELD : IDLE;
  if (e) {
    s.scroller = e->scroller;
    s.last_time = e->max;
  }
}

}  // namespace

float edge_speed(float past) { return std::min(std::max(past, 8.0f) * 10.0f, 4000.0f); }

EdgeEffects step(EdgeScroll& s, EdgeEvent event) {
  EdgeEffects out;
  if (auto* p = std::get_if<EdgeEvent::Pointer>(&event.v)) {
    if (es_live(p->edge)) {
      if (!(s.phase == ARMED && s.scroller == p->edge->scroller)) es_arm(s, *p->edge, p->now, out);
    } else {
      es_rest(s, p->edge);
    }
    return out;
  }
  if (auto* d = std::get_if<EdgeEvent::Due>(&event.v)) {
    if (s.phase != ARMED || d->generation != s.generation || d->now < s.due) return out;
    const auto& e = d->edge;
    if (!(es_live(e) && e->scroller == s.scroller)) {
      es_rest(s, e && e->scroller == s.scroller ? e : std::nullopt);
      return out;
    }
    // A scroller that did not follow the last step is stuck at its edge.
    if (s.moved && std::fabs(e->offset - s.position) <= 1e-9) {
      s.phase = HELD;
      s.last_time = e->max;
      return out;
    }
    const double dt = std::clamp(d->now - s.last_time, 0.0, 0.05);
    double delta = dt * e->speed;
    if (e->room - std::fabs(delta) > 0.001) {
      ++s.counter;
      s.more = 1;
      s.next_generation = s.counter;
      out.push(Effect{Effect::Scroll{s.scroller, delta}});
      out.push(Effect{Effect::WakeAt{d->now}});
    } else {
      delta = std::copysign(e->room, static_cast<double>(e->speed));
      s.more = 0;
      out.push(Effect{Effect::Scroll{s.scroller, delta}});
    }
    s.phase = STEPPED;
    s.due = e->max;  // scratch while stepped: the max seen at the step
    s.last_time = d->now;
    s.moved = delta != 0;
    s.position = e->offset;
    return out;
  }
  if (std::holds_alternative<EdgeEvent::Heard>(event.v)) {
    if (s.phase != STEPPED) return out;
    if (s.more) {
      s.phase = ARMED;
      s.generation = s.next_generation;
      s.due = s.last_time;
    } else {
      s.phase = HELD;
      s.last_time = s.due;
    }
    out.push(Effect{Effect::Carry{}});
    return out;
  }
  if (auto* x = std::get_if<EdgeEvent::Extent>(&event.v)) {
    if (s.phase != HELD) return out;
    const auto& e = x->edge;
    if (!e || e->scroller != s.scroller || e->max < s.last_time || e->speed == 0) {
      s.phase = IDLE;
      return out;
    }
    if (e->room > 0) {
      es_arm(s, *e, x->now, out);
    } else if (e->max > s.last_time) {
      s.last_time = e->max;
      out.push(Effect{Effect::Carry{}});
    }
    return out;
  }
  s.phase = IDLE;
  return out;
}

std::optional<EdgeInfo> edge_at(const RuntimeCore& core, float y) {
  if (!std::holds_alternative<phase::Phase::Dragging>(core.text_input.phase.v) || !core.pointer.press.held())
    return std::nullopt;
  const auto holder = core.selection_holder();
  if (!holder) return std::nullopt;
  const auto& nodes = core.tree.nodes;
  for (std::optional<std::size_t> at = nodes[*holder].parent; at; at = nodes[*at].parent) {
    const auto it = core.scroll.states.find(nodes[*at].id);
    if (it == core.scroll.states.end() || !(it->second.max_y > 0)) continue;
    const auto box = core.shown_box(*at).value_or(std::array<float, 4>{});
    const float top = std::max(box[1], 0.0f);
    const float bottom = std::min(box[3], core.viewport[1]);
    if (bottom - top <= 2.0f) return std::nullopt;
    EdgeInfo e;
    e.scroller = nodes[*at].id;
    e.offset = it->second.offset_y;
    e.max = it->second.max_y;
    if (y >= bottom - 1.0f) {
      e.speed = edge_speed(y - (bottom - 1.0f));
      e.room = e.max - e.offset;
    } else if (y <= top + 1.0f) {
      e.speed = -edge_speed((top + 1.0f) - y);
      e.room = e.offset;
    } else {
      return std::nullopt;
    }
    return e;
  }
  return std::nullopt;
}

void carry_edge_scroll(RuntimeCore& core, EdgeEffects effects) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (auto* s = std::get_if<Effect::Scroll>(&e->v)) {
      auto found = core.scroll.states.find(s->scroller);
      if (found == core.scroll.states.end()) continue;
      auto& state = found->second;
      if (!(state.max_y >= 0)) {
        std::fprintf(stderr, "veda: scroller %llu has no valid extent\n", static_cast<unsigned long long>(s->scroller));
        std::abort();
      }
      const double before = state.offset_y;
      state.offset_y = std::max(std::min(state.max_y, state.offset_y + s->delta), 0.0);
      state.land(false);
      // A press on an element inside the scroller no longer counts as a click.
      if (state.offset_y != before)
        if (auto* held = core.pointer.press.held())
          if (const auto i = core.node_index(held->path)) {
            const auto& n = core.tree.nodes[*i];
            bool inside = false;
            for (auto a = n.parent; a && !inside; a = core.tree.nodes[*a].parent) inside = core.tree.nodes[*a].id == s->scroller;
            if (inside && !(n.handlers && n.handlers->on_drag)) held->off_element = 2;
          }
      core.frame_requested = true;
    } else if (std::holds_alternative<Effect::Carry>(e->v)) {
      if (const auto& p = core.pointer.pointer; p && 0 <= (*p)[0] && (*p)[0] < core.viewport[0] && 0 <= (*p)[1] &&
                                                 (*p)[1] < core.viewport[1])
        core.selection_drag((*p)[0], (*p)[1]);
    } else if (const auto* w = std::get_if<Effect::WakeAt>(&e->v)) {
      auto& wakes = core.frame.wakes;
      const auto at = std::lower_bound(wakes.begin(), wakes.end(), w->time);
      if (at == wakes.end() || *at != w->time) wakes.insert(at, w->time);
    }
  }
}

void edge_event(RuntimeCore& core, EdgeEvent event) {
  carry_edge_scroll(core, step(core.text_input.edge_scroll, std::move(event)));
}

void edge_frame(RuntimeCore& core) {
  auto& s = core.text_input.edge_scroll;
  const auto pointer_y = [&]() -> std::optional<float> {
    const auto& p = core.pointer.pointer;
    if (!p || (*p)[1] < 0 || (*p)[1] >= core.viewport[1]) return std::nullopt;
    return (*p)[1];
  };
  const auto edge = [&] { return pointer_y() ? edge_at(core, *pointer_y()) : std::nullopt; };
  if (s.phase == STEPPED) edge_event(core, EdgeEvent{EdgeEvent::Heard{}});
  if (s.phase == ARMED) edge_event(core, EdgeEvent{EdgeEvent::Due{edge(), core.clock, s.generation}});
  if (s.phase == HELD) {
    const auto it = core.scroll.states.find(s.scroller);
    if (it != core.scroll.states.end() && it->second.max_y != s.last_time)
      edge_event(core, EdgeEvent{EdgeEvent::Extent{edge(), core.clock}});
  }
}

}  // namespace veda::runtime::selection::selectable::edge_scroll
