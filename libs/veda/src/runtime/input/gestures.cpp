// Trackpad gestures other than scrolling, the scripted fling, and touches: a touch is a click,
// a long press (the context menu) or a touch scroll.
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/gesture.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/scroll/touch.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace veda::runtime {
namespace {

using ::veda::input::canvas_input::CanvasInput;
using ::veda::input::canvas_input::MagnifyEvent;
using ::veda::input::canvas_input::RotateEvent;
using input::chain::Chain;
using input::touch::Touch;
using input::touch::TouchPhase;
namespace act = input::action;
namespace tc = scroll::touch;

bool gs_has(const CanvasInput& c, std::uint32_t kind) {
  switch (kind) {
    case 0: return static_cast<bool>(c.on_magnify);
    case 1: return static_cast<bool>(c.on_rotate);
    default: return static_cast<bool>(c.on_smart_magnify);
  }
}

// Every element from the one under the point up that has the kind's handler, innermost first;
// unlike the wheel's, this walk does not stop at scroll containers.
void gs_route(RuntimeCore& core, std::uint32_t kind, float x, float y, float amount,
              ::veda::input::canvas_input::GesturePhase phase, bool flag) {
  const auto start = core.chain_start(x, y);
  if (!start) return;
  act::Gesture g;
  for (std::optional<std::size_t> at = start; at; at = core.tree.nodes[*at].parent) {
    if (!core.hit_live(*at)) break;
    const Node& n = core.tree.nodes[*at];
    if (n.handlers && n.handlers->gestures && gs_has(*n.handlers->gestures, kind)) g.paths.push_back(n.path);
  }
  if (g.paths.empty()) return;
  g.kind = kind;
  g.amount = amount;
  g.position = {x, y};
  g.phase = phase;
  g.flag = flag;
  core.frame.actions.push(act::Action{std::move(g)});
}

tc::AreaAt gs_area(const RuntimeCore& core, std::optional<NodeId> id, bool horizontal) {
  if (!id) return std::nullopt;
  const auto st = core.scroll.states.find(*id);
  if (st == core.scroll.states.end()) return std::nullopt;
  return std::pair<NodeId, double>{*id, horizontal ? st->second.offset_x : st->second.offset_y};
}

// The held press's element takes a touch drag: it has a drag handler the button reaches.
bool gs_press_drags(const RuntimeCore& core, bool at_once) {
  const auto* held = core.pointer.press.held();
  if (!held) return false;
  const auto i = core.node_index(held->path);
  if (!i) return false;
  const auto* h = core.tree.nodes[*i].handlers ? core.tree.nodes[*i].handlers.get() : nullptr;
  if (!h || !h->on_drag) return false;
  if (at_once) return h->touch_drag_at_once;
  return input::gesture::accepts(h->gestures ? &*h->gestures : nullptr, held->button);
}

}  // namespace

void RuntimeCore::magnify_event(const MagnifyEvent& e) { gs_route(*this, 0, e.x, e.y, e.delta, e.phase, e.wheel); }

void RuntimeCore::rotate_event(const RotateEvent& e) { gs_route(*this, 1, e.x, e.y, e.degrees, e.phase, false); }

void RuntimeCore::smart_magnify(float x, float y) {
  gs_route(*this, 2, x, y, 0, ::veda::input::canvas_input::GesturePhase::Moved, false);
}

bool RuntimeCore::run_gesture(States states, const act::Gesture& g, el::Tx& tx) {
  for (const std::string& path : g.paths) {
    // 1. The first node with the path that takes input.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < tree.nodes.size() && !found; ++i)
      if (tree.nodes[i].path == path && hit_live(i)) found = i;
    if (!found) continue;
    const Node& n = tree.nodes[*found];
    if (!n.handlers || !n.handlers->gestures || !gs_has(*n.handlers->gestures, g.kind)) continue;
    const CanvasInput& c = *n.handlers->gestures;
    // 2.
    const auto local = pointer_event(*found, g.position[0], g.position[1]);
    const float lx = local.values[0], ly = local.values[1];
    // 3.
    if (g.kind == 0) {
      const auto handler = c.on_magnify;
      (*handler)(states, MagnifyEvent{g.amount, lx, ly, g.phase, g.flag}, tx);
    } else if (g.kind == 1) {
      const auto handler = c.on_rotate;
      (*handler)(states, RotateEvent{g.amount, lx, ly, g.phase}, tx);
    } else {
      const auto handler = c.on_smart_magnify;
      (*handler)(states, lx, ly, tx);
    }
    return true;
  }
  return false;
}

void RuntimeCore::fling(float x, float y, float velocity) {
  // 1.
  if (pointer.hold != 2) pointer.hold = layout_moving() ? 2 : 0;
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  dismiss_help();
  // 2.
  const auto area = scroll_at_axis_from(x, y, 0, Chain::under_point());
  if (!area) return;
  const auto st = scroll.states.find(*area);
  if (st == scroll.states.end()) return;
  // 3. The content moves against the offset.
  const float v = std::isnan(velocity) ? 0.0f : velocity;
  st->second.mode.v = scroll::ScrollMode::Momentum{-v};
  scroll::mode::step(st->second.mode, scroll::mode::ModeEvent::Kind::Driven);
  // 4.
  if (frame.trace_channels) event_log::push(event_log, fmt::format("fling {:.0f}", velocity));
  // 5.
  if (v != 0) pointer.scroll_cancels_press(tree.nodes, *area);
}

void RuntimeCore::touch(std::uint64_t id, TouchPhase phase, float x, float y, double time) {
  Touch& t = pointer.touch;
  if (phase == TouchPhase::Started) {
    // 1. One finger at a time.
    if (t.state != Touch::State::None) return;
    // 2.
    const auto h = scroll_at_axis_from(x, y, 1, Chain::under_point());
    const auto v = scroll_at_axis_from(x, y, 0, Chain::under_point());
    apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Down{gs_area(*this, h, true), gs_area(*this, v, false)}}));
    // 3.
    move_pointer(x, y, true);
    press_down(true, x, y);
    // 4.
    Touch next;
    if (gs_press_drags(*this, true)) {
      apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Lift{v, 0}}));
      next.state = Touch::State::Press;
    } else {
      next.state = Touch::State::Pending;
      next.scroll_target = v;
      next.long_press_deadline = clock + 0.5;
      frame.add_wake(next.long_press_deadline);
    }
    // 5.
    next.touch_id = id;
    next.start_x = x;
    next.start_y = y;
    next.last_time = time;
    t = next;
    return;
  }
  if (t.state == Touch::State::None || t.touch_id != id) return;

  if (phase == TouchPhase::Moved) {
    const float dx = x - t.start_x, dy = y - t.start_y;
    // 2.-4.
    if (t.state == Touch::State::Pending && std::hypot(dx, dy) > 8.0f) {
      if (gs_press_drags(*this, false)) {
        t.state = Touch::State::Press;
      } else {
        const bool sideways = std::fabs(dx) > std::fabs(dy);
        const auto h = sideways ? scroll_at_axis_from(t.start_x, t.start_y, 1, Chain::under_point()) : std::nullopt;
        const auto v = t.scroll_target;
        apply_touch(tc::step(scroll.touch,
                             tc::TouchEvent{tc::TouchEvent::Pan{gs_area(*this, h, true), gs_area(*this, v, false), sideways}}));
        t.state = h || v ? Touch::State::Scrolling : Touch::State::Press;
        t.horizontal = h.has_value();
        t.scroll_target = h ? h : v;
      }
    }
    // 5.
    const float s = t.state == Touch::State::Scrolling && t.horizontal ? dx : dy;
    if (time > t.last_time) t.velocity = static_cast<float>((s - t.last_position) / (time - t.last_time));
    t.last_position = s;
    t.last_time = time;
    // 6.
    if (t.state == Touch::State::Press) move_pointer(x, y, true);
    else if (t.state == Touch::State::Scrolling && t.scroll_target)
      apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Move{*t.scroll_target, s}}));
    return;
  }

  // Ended or cancelled. 1.
  const Touch was = std::exchange(t, Touch{});
  const bool ended = phase == TouchPhase::Ended;
  // 2. A flick whose last sample is 0.1 s old or older carries no momentum.
  tc::TouchEvent::Lift lift;
  switch (was.state) {
    case Touch::State::Scrolling:
      lift.area = was.scroll_target;
      lift.velocity = ended && time - was.last_time < 0.1 ? was.velocity : 0.0f;
      break;
    case Touch::State::Pending: lift.area = was.scroll_target; break;
    default: break;
  }
  apply_touch(tc::step(scroll.touch, tc::TouchEvent{lift}));
  // 3.
  if (was.state == Touch::State::LongPressFired) return pointer_leave();
  // 4.
  if (!ended) return cancel_pointer();
  // 5. A scroll releases where it began, so the element under the finger sees no drag; so
  // does a touch that never left its 8-point slop, which is a click at the touch point.
  const bool scrolled = was.state == Touch::State::Scrolling || was.state == Touch::State::Pending;
  const float rx = scrolled ? was.start_x : x, ry = scrolled ? was.start_y : y;
  if (was.state == Touch::State::Press) move_pointer(rx, ry, true);
  const auto [consumed, effects] = pointer.autoscroll_step(
      input::autoscroll::Event{input::autoscroll::Event::Release{::veda::input::canvas_input::PointerButton{}}});
  carry_autoscroll(effects);
  const auto* held = pointer.press.held();
  if (consumed || (held && held->button.kind != ::veda::input::canvas_input::PointerButton::Kind::Primary))
    pointer.pointer = std::array<float, 2>{rx, ry};
  else
    release_capture(rx, ry);
  pointer_leave();
}

void RuntimeCore::touch_due() {
  Touch& t = pointer.touch;
  if (t.state != Touch::State::Pending || clock < t.long_press_deadline) return;
  apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Lift{t.scroll_target, 0}}));
  if (!cancel_drag_at(pointer.pointer)) {
    select_step(selection::selectable::phase::Event{selection::selectable::phase::Event::Release{}});
    pointer.press.drop_held();
  }
  t.state = Touch::State::LongPressFired;
  t.long_press_deadline = std::numeric_limits<double>::infinity();
  secondary_down(t.start_x, t.start_y);
  secondary_up(t.start_x, t.start_y);
}

void RuntimeCore::end_touch() {
  Touch& t = pointer.touch;
  if (t.state == Touch::State::None) return;
  const Touch was = std::exchange(t, Touch{});
  const bool carries = was.state == Touch::State::Scrolling || was.state == Touch::State::Pending;
  apply_touch(tc::step(scroll.touch,
                       tc::TouchEvent{tc::TouchEvent::Lift{carries ? was.scroll_target : std::nullopt, 0}}));
}

}  // namespace veda::runtime
