// The button-armed autoscroll machine: once armed, the pointer's distance from where it was
// armed sets how fast the targets scroll, every frame.
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/autoscroll.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

namespace veda::runtime::input::autoscroll {

float speed(float d) {
  if (std::isnan(d)) return d;
  const float a = std::fabs(d);
  if (a <= 15.0f) return 0;
  const float v = 0.04f * std::pow(a, 2.2f);
  return std::signbit(d) ? -v : v;
}

namespace {

float as_speed(const std::optional<NodeId>& target, float d) { return target ? speed(d) : 0.0f; }

// Back to idle; generation numbers keep counting.
void as_idle(Autoscroll& s) {
  const std::uint32_t counter = s.counter;
  s = Autoscroll{};
  s.counter = counter;
}

}  // namespace

std::pair<bool, Effects> step(Autoscroll& s, const Event& event) {
  using Mode = Autoscroll::Mode;
  Effects out;
  if (const auto* e = std::get_if<Event::Arm>(&event.v)) {
    if (s.mode != Mode::Idle) return {false, std::move(out)};
    s.horizontal = e->horizontal;
    s.vertical = e->vertical;
    s.reference_x = s.pointer_x = e->x;
    s.reference_y = s.pointer_y = e->y;
    s.last_tick = e->time;
    s.ticking = false;
    s.armed_by_press = true;
    s.moved = false;
    s.mode = Mode::Armed;
    return {true, std::move(out)};
  }
  if (const auto* e = std::get_if<Event::Move>(&event.v)) {
    if (s.mode != Mode::Armed) return {false, std::move(out)};
    s.pointer_x = e->x;
    s.pointer_y = e->y;
    const float vx = as_speed(s.horizontal, e->x - s.reference_x), vy = as_speed(s.vertical, e->y - s.reference_y);
    if (vx == 0 && vy == 0) {
      s.ticking = false;
      return {false, std::move(out)};
    }
    s.moved = true;
    if (!s.ticking) {
      s.generation = ++s.counter;
      s.ticking = true;
      s.last_tick = e->time;
      out.push(Effect{Effect::Wake{e->time}});
    }
    return {false, std::move(out)};
  }
  if (const auto* e = std::get_if<Event::Tick>(&event.v)) {
    if (s.mode != Mode::Armed || !s.ticking || e->generation != s.generation) return {false, std::move(out)};
    // A long frame gap still scrolls at most 0.05 s worth.
    const double dt = std::clamp(e->time - s.last_tick, 0.0, 0.05);
    s.generation = ++s.counter;
    s.last_tick = e->time;
    const float vx = as_speed(s.horizontal, s.pointer_x - s.reference_x);
    const float vy = as_speed(s.vertical, s.pointer_y - s.reference_y);
    out.push(Effect{Effect::Scroll{s.horizontal, s.vertical, dt * vx, dt * vy}});
    out.push(Effect{Effect::Wake{e->time}});
    return {false, std::move(out)};
  }
  if (std::holds_alternative<Event::Pause>(event.v)) {
    if (s.mode == Mode::Armed) s.ticking = false;
    return {false, std::move(out)};
  }
  if (const auto* e = std::get_if<Event::Hold>(&event.v)) {
    if (s.mode != Mode::Armed) return {false, std::move(out)};
    s.mode = Mode::Held;
    s.button = e->button;
    return {true, std::move(out)};
  }
  if (const auto* e = std::get_if<Event::Release>(&event.v)) {
    using Kind = PointerButton::Kind;
    if (s.mode == Mode::Armed && e->button.kind == Kind::Middle && s.armed_by_press) {
      // Released without moving, it stays armed until the next click.
      if (s.moved) as_idle(s);
      s.armed_by_press = false;
      s.moved = false;
      return {true, std::move(out)};
    }
    if (s.mode == Mode::Held && e->button.kind == s.button.kind &&
        (e->button.kind != Kind::Other || e->button.other == s.button.other)) {
      as_idle(s);
      return {true, std::move(out)};
    }
    return {false, std::move(out)};
  }
  if (std::holds_alternative<Event::Cancel>(event.v)) {
    if (s.mode != Mode::Armed) return {false, std::move(out)};
    as_idle(s);
    return {true, std::move(out)};
  }
  // Reset.
  as_idle(s);
  return {false, std::move(out)};
}

Effects due(Autoscroll& s, bool horizontal_alive, bool vertical_alive, double now) {
  if (s.mode != Autoscroll::Mode::Armed || !s.ticking) return {};
  if ((s.horizontal && horizontal_alive) || (s.vertical && vertical_alive))
    return step(s, Event{Event::Tick{now, s.generation}}).second;
  step(s, Event{Event::Reset{}});
  return {};
}

}  // namespace veda::runtime::input::autoscroll

namespace veda::runtime {

std::pair<bool, input::autoscroll::Effects> input::capture::PointerState::autoscroll_step(
    const autoscroll::Event& event) {
  return autoscroll::step(autoscroll, event);
}

void RuntimeCore::carry_autoscroll(input::autoscroll::Effects effects) {
  namespace as = input::autoscroll;
  bool scrolled = false, moved = false;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (const auto* w = std::get_if<as::Effect::Wake>(&e->v)) {
      frame.add_wake(w->at);
      continue;
    }
    const auto& s = std::get<as::Effect::Scroll>(e->v);
    scrolled = true;
    const auto move = [&](const std::optional<NodeId>& target, bool horizontal, double d) {
      if (!target) return;
      const auto st = scroll.states.find(*target);
      if (st == scroll.states.end()) return;
      double& offset = horizontal ? st->second.offset_x : st->second.offset_y;
      const double before = offset;
      offset = scroll::mode::clamp_offset(offset + d, horizontal ? st->second.max_x : st->second.max_y);
      if (offset == before) return;
      moved = true;
      scroll::mode::step(st->second.mode, scroll::mode::ModeEvent::Kind::Driven);
      pointer.scroll_cancels_press(tree.nodes, *target);
    };
    move(s.horizontal, true, s.dx);
    move(s.vertical, false, s.dy);
  }
  if (scrolled && !moved) pointer.autoscroll_step(as::Event{as::Event::Pause{}});
}

void RuntimeCore::autoscroll_due() {
  auto& a = pointer.autoscroll;
  if (a.mode != input::autoscroll::Autoscroll::Mode::Armed || !a.ticking) return;
  const auto alive = [&](const std::optional<NodeId>& id) { return id && scroll.states.contains(*id); };
  carry_autoscroll(input::autoscroll::due(a, alive(a.horizontal), alive(a.vertical), clock));
}

}  // namespace veda::runtime
