// Wheel routing: one wheel gesture keeps one owner (a wheel handler or a scroll axis) from its
// first event through its momentum; the chain walks find the container that takes a delta.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/flight.hpp>

#include <fmt/format.h>

#include <cmath>
#include <variant>

namespace veda::runtime {
namespace {

using ::veda::input::canvas_input::GesturePhase;
using ::veda::input::canvas_input::WheelEvent;
using input::chain::Chain;
using scroll::wheel::WheelLock;
namespace act = input::action;

const el::handler_set::Handlers* wh_handlers(const Node& n) { return n.handlers ? n.handlers.get() : nullptr; }

bool wh_scroller(const Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
}
// Axis 0 vertical, 1 horizontal; the flags say 0 vertical, 1 horizontal, 2 both.
bool wh_on_axis(const Node& n, std::uint8_t axis) {
  if (!wh_scroller(n)) return false;
  const std::uint8_t axes = n.cold->rare.scroll_flags;
  return axis == 1 ? axes != 0 : axes != 1;
}
bool wh_sticks(const Node& n) { return wh_scroller(n) && *n.cold->rare.scroll_mode == 1; }
const std::string* wh_redirect(const Node& n) {
  return n.cold.present() && n.cold->rare.wheel_target ? &*n.cold->rare.wheel_target : nullptr;
}

std::optional<std::size_t> wh_start(const RuntimeCore& core, Chain chain, float x, float y) {
  switch (chain.kind) {
    case Chain::Kind::Empty: return std::nullopt;
    case Chain::Kind::At: return chain.node < core.tree.nodes.size() ? std::optional(chain.node) : std::nullopt;
    default: return core.chain_start(x, y);
  }
}

// Walks from the chain's start toward the root; a node that does not qualify but redirects
// its wheel input continues the walk at the redirect target, once per walk.
template <class Qualifies>
std::optional<std::size_t> wh_walk(const RuntimeCore& core, Chain chain, float x, float y, Qualifies qualifies) {
  bool redirected = false;
  for (auto at = wh_start(core, chain, x, y); at;) {
    const Node& n = core.tree.nodes[*at];
    if (qualifies(*at)) return at;
    if (const std::string* name = wh_redirect(n); name && !redirected) {
      const auto to = core.wheel_scroll_viewport(*at, *name);
      if (to && *to != *at) {
        redirected = true;
        at = to;
        continue;
      }
    }
    at = n.parent;
  }
  return std::nullopt;
}

bool wh_queued(const RuntimeCore& core, std::uint32_t gesture) {
  for (const auto& q : core.frame.actions.items())
    if (const auto* w = std::get_if<act::Wheel>(&q.action.v); w && w->gesture == gesture) return true;
  return false;
}

std::optional<std::uint32_t> wh_first_queued(const RuntimeCore& core) {
  for (const auto& q : core.frame.actions.items())
    if (const auto* w = std::get_if<act::Wheel>(&q.action.v)) return w->gesture;
  return std::nullopt;
}

}  // namespace

bool RuntimeCore::takes_wheel(std::size_t index) const { return hit_live(index); }

void RuntimeCore::wheel_event(const WheelEvent& event) {
  WheelLock& lock = scroll.wheel_lock;
  // 1.
  if (event.phase == GesturePhase::Began) wheel_began();
  // 2.
  bool notch = event.notch;
  if (event.dx != 0 || event.dy != 0) {
    dismiss_help();
    const double now = now_clock();
    scroll.requests.keeps.clear();
    scroll.requests.reveals.clear();
    const auto queued = wh_first_queued(*this);
    lock.delta(queued.has_value(), queued.value_or(lock.action_generation), now, event.dx, event.dy);
    if (lock.device == 2 && now - lock.device_at <= 0.5) notch = false;
    else lock.device = notch ? 1 : 2;
    lock.device_at = now;
  }
  // 3.
  if (event.dx == 0 && event.dy == 0 && event.phase == GesturePhase::Moved) return;
  // 4.
  // A continued gesture is its momentum.
  WheelEvent effective = event;
  effective.momentum = lock.state == 2 || (lock.state == 3 && lock.ended_from == 2);
  effective.notch = notch;
  const bool phased = lock.state == 1 || lock.state == 2 || (lock.state == 3 && lock.ended_from != 0);
  // 5.-6.
  const std::uint32_t gesture = lock.generation;
  const bool queued = wh_queued(*this, gesture);
  act::Wheel w;
  const bool owned_here = lock.target_generation == gesture;
  const auto& owner = lock.target;
  const bool axis_owner = owned_here && (std::holds_alternative<WheelLock::Vertical>(owner) ||
                                         std::holds_alternative<WheelLock::Horizontal>(owner));
  const bool handler_owner = owned_here && std::holds_alternative<std::string>(owner);
  // 7. Ended is noted after the event went out, whichever way it went.
  const auto ended = [&] {
    if (event.phase != GesturePhase::Ended) return;
    if (lock.state != 3) lock.ended_from = lock.state;
    lock.state = 3;
    lock.stamp = now_clock();
  };
  if (axis_owner) {
    if (!queued) {
      wheel_scroll_for(gesture, {effective.dx, effective.dy, event.x, event.y}, effective.notch, Chain::under_point());
      return ended();
    }
  } else if (!handler_owner) {
    const auto start = chain_start(event.x, event.y);
    for (auto at = start; at; at = tree.nodes[*at].parent) {
      if (!takes_wheel(*at)) break;
      const Node& n = tree.nodes[*at];
      if (const auto* h = wh_handlers(n); h && h->gestures && h->gestures->on_wheel) w.paths.push_back(n.path);
      if (wh_scroller(n)) break;
    }
    if (w.paths.empty() && !queued) {
      wheel_scroll_for(gesture, {effective.dx, effective.dy, event.x, event.y}, effective.notch, Chain::from(start));
      return ended();
    }
  }
  w.event = effective;
  w.gesture = gesture;
  w.phased = phased;
  frame.actions.push(act::Action{std::move(w)});
  ended();
}

bool RuntimeCore::run_wheel(States states, const act::Wheel& wheel, el::Tx& tx) {
  WheelLock& lock = scroll.wheel_lock;
  const WheelEvent& e = wheel.event;
  const auto scroll_it = [&] {
    wheel_scroll_for(wheel.gesture, {e.dx, e.dy, e.x, e.y}, e.notch, Chain::under_point());
    return true;
  };
  const bool current = wheel.gesture == lock.target_generation;
  if (current && (std::holds_alternative<WheelLock::Vertical>(lock.target) ||
                  std::holds_alternative<WheelLock::Horizontal>(lock.target)))
    return scroll_it();
  if (const auto* owner = std::get_if<std::string>(&lock.target); owner && current) {
    // The owner keeps the gesture even when it declines an event; a removed one lets it scroll.
    const std::string path = *owner;
    if (call_wheel(states, path, e, tx) != 2) return true;
    lock.target = WheelLock::Nothing{};
    return scroll_it();
  }
  for (const std::string& path : wheel.paths)
    if (call_wheel(states, path, e, tx) == 1) {
      lock.set_owner(wheel.gesture, path);
      return true;
    }
  return scroll_it();
}

std::uint8_t RuntimeCore::call_wheel(States states, std::string_view path, const WheelEvent& event, el::Tx& tx) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < tree.nodes.size() && !found; ++i)
    if (tree.nodes[i].path == path && takes_wheel(i)) found = i;
  if (!found) return 2;
  const auto* h = wh_handlers(tree.nodes[*found]);
  if (!h || !h->gestures || !h->gestures->on_wheel) return 2;
  const auto handler = h->gestures->on_wheel;
  WheelEvent local = event;
  const auto p = pointer_event(*found, event.x, event.y);
  local.x = p.values[0];
  local.y = p.values[1];
  const bool consumed = (*handler)(states, local, tx);
  if (!consumed) tx.state_changed = false;
  return consumed ? 1 : 0;
}

bool RuntimeCore::pinch_wheel(float x, float y, float dy) {
  if (dy == 0) return false;
  bool found = false;
  for (auto at = chain_start(x, y); at && !found; at = tree.nodes[*at].parent) {
    if (!hit_live(*at)) break;
    const auto* h = wh_handlers(tree.nodes[*at]);
    found = h && h->gestures && h->gestures->on_magnify;
  }
  if (!found) return false;
  ::veda::input::canvas_input::MagnifyEvent m;
  m.delta = dy / 200.0f;
  m.x = x;
  m.y = y;
  m.phase = GesturePhase::Moved;
  m.wheel = true;
  magnify_event(m);
  return true;
}

void RuntimeCore::wheel_from(Chain chain, float x, float y, float dy) {
  // 1.-2.
  if (pointer.hold != 2) pointer.hold = layout_moving() ? 2 : 0;
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  dismiss_help();
  const double now = now_clock();
  // 3.
  const auto run = wheel_run(now, x, y, dy, chain);
  if (!run) return;
  const auto st = scroll.states.find(run->first);
  const auto at = tree.index.get(run->first);
  if (st == scroll.states.end() || !at || *at >= tree.nodes.size()) return;
  // 4.
  scroll::ScrollState& s = st->second;
  const double before = s.offset_y;
  s.offset_y = scroll::mode::clamp_offset(s.offset_y - dy, s.max_y);
  const bool moved = s.offset_y != before;
  scroll::mode::step(s.mode, scroll::mode::ModeEvent::Kind::Driven);
  s.land(wh_sticks(tree.nodes[*at]));
  // 5.
  if (frame.trace_channels) event_log::push(event_log, fmt::format("wheel {:.1f}", dy));
  // 6.
  if (moved) pointer.scroll_cancels_press(tree.nodes, run->first);
  // 7.
  auto& last = scroll.wheel_lock.last_notch;
  if (last.running != 2 && run->second) {
    last.time = now;
    return;
  }
  last.area = run->first;
  last.pointer = {x, y};
  last.down = dy < 0 ? 1 : 0;
  last.running = moved ? 1 : 0;
  last.time = now;
}

std::optional<std::pair<NodeId, bool>> RuntimeCore::wheel_run(double now, float x, float y, float dy, Chain chain) {
  auto& last = scroll.wheel_lock.last_notch;
  // 1. Reuse within 0.5 s and 10 points while it keeps moving or the direction holds.
  if (last.running != 2 && now - last.time <= 0.5 &&
      std::hypot(x - last.pointer[0], y - last.pointer[1]) < 10.0f &&
      (last.running == 1 || (dy < 0) == (last.down != 0)))
    if (const auto at = tree.index.get(last.area); at && *at < tree.nodes.size() && tree.nodes[*at].id == last.area &&
                                                   wh_on_axis(tree.nodes[*at], 0) && takes_wheel(*at))
      return std::pair<NodeId, bool>{last.area, true};
  // 2.-3.
  const auto found = wh_walk(*this, chain, x, y, [&](std::size_t i) {
    const Node& n = tree.nodes[i];
    if (!wh_on_axis(n, 0) || !takes_wheel(i)) return false;
    const auto st = scroll.states.find(n.id);
    if (st == scroll.states.end()) return false;
    const scroll::ScrollState& s = st->second;
    const auto* w = std::get_if<scroll::ScrollMode::Wheel>(&s.mode.v);
    const double offset = w != nullptr && w->curve.running() ? w->curve.to : s.offset_y;
    return dy > 0 ? offset > 0 : offset < s.max_y;
  });
  // 4.
  if (!found) {
    last.running = 2;
    return std::nullopt;
  }
  return std::pair<NodeId, bool>{tree.nodes[*found].id, false};
}

std::optional<NodeId> RuntimeCore::scroll_at_axis_from(float x, float y, std::uint8_t axis, Chain chain) const {
  const auto found = wh_walk(*this, chain, x, y, [&](std::size_t i) {
    const Node& n = tree.nodes[i];
    if (!wh_on_axis(n, axis) || !takes_wheel(i)) return false;
    const auto st = scroll.states.find(n.id);
    return st != scroll.states.end() && (axis == 1 ? st->second.max_x : st->second.max_y) > 0;
  });
  if (!found) return std::nullopt;
  return tree.nodes[*found].id;
}

std::optional<std::size_t> RuntimeCore::wheel_scroll_viewport(std::size_t node, std::string_view name) const {
  for (std::optional<std::size_t> level = node; level; level = tree.nodes[*level].parent) {
    const std::string& root = tree.nodes[*level].path;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& n = tree.nodes[i];
      const bool inside = n.path == root || (n.path.size() > root.size() && n.path.starts_with(root) &&
                                             n.path[root.size()] == '/');
      if (!inside) continue;
      const std::optional<std::string_view> key =
          n.key ? std::optional<std::string_view>(*n.key) : std::optional<std::string_view>();
      if (n.path != name && !flight::selects(name, n.path, key)) continue;
      return takes_wheel(i) ? std::optional(i) : std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace veda::runtime
