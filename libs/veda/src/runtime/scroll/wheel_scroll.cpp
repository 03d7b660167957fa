// Wheel scrolling and flings: the axis choice, notched curves and the horizontal fling.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <dovu_diradi/scene.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace veda::runtime {
namespace {

using scroll::ScrollMode;
using scroll::wheel::WheelLock;
using K = scroll::mode::ModeEvent::Kind;

bool ws_scroller(const Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
}
bool ws_on_axis(const Node& n, bool horizontal) {
  if (!ws_scroller(n)) return false;
  const std::uint8_t axes = n.cold->rare.scroll_flags;  // 0 vertical, 1 horizontal, 2 both
  return horizontal ? axes != 0 : axes != 1;
}
bool ws_sticks(const Node& n) { return ws_scroller(n) && *n.cold->rare.scroll_mode == 1; }

std::optional<std::size_t> ws_live(const RuntimeCore& core, NodeId id) {
  const auto at = core.tree.index.get(id);
  if (!at || *at >= core.tree.nodes.size() || core.tree.nodes[*at].id != id) return std::nullopt;
  return at;
}

}  // namespace

void RuntimeCore::wheel_began() {
  WheelLock& lock = scroll.wheel_lock;
  const double now = now_clock();
  std::optional<std::uint32_t> queued;
  for (const auto& q : frame.actions.items())
    if (const auto* w = std::get_if<input::action::Wheel>(&q.action.v)) {
      queued = w->gesture;
      break;
    }
  const bool holds = !std::holds_alternative<WheelLock::Nothing>(lock.target) || queued == lock.generation;
  if (lock.state == 3 && lock.ended_from != 2 && holds && now - lock.stamp <= 0.05) {
    lock.state = 2;
  } else {
    lock.restart(queued.has_value(), queued.value_or(lock.generation));
    lock.last_notch.running = 2;
    lock.state = 1;
  }
  lock.stamp = now;
}

void RuntimeCore::wheel_scroll_for(std::uint32_t generation, std::array<float, 4> delta, bool notched,
                                   input::chain::Chain chain) {
  const float dx = delta[0], dy = delta[1];
  const std::array<float, 2> pointer{delta[2], delta[3]};
  if (dx == 0 && dy == 0) return;
  WheelLock& lock = scroll.wheel_lock;
  if (generation != lock.generation && generation != lock.target_generation) {
    lock.target = WheelLock::Nothing{};
    lock.target_generation = generation;
  }
  const bool immediate_mode = reduced_motion || snap || lock.smooth == 0;
  const bool tracing = frame.trace_channels.has_value();

  // The axis.
  std::optional<NodeId> horizontal;
  bool vertical = false;
  const auto choose = [&] {
    if (std::fabs(dx) > std::fabs(dy))
      if (const auto h = scroll_at_axis_from(pointer[0], pointer[1], 1, chain)) {
        lock.target = WheelLock::Horizontal{*h};
        horizontal = h;
        return;
      }
    lock.target = WheelLock::Vertical{};
    vertical = dy != 0;
  };
  if (std::holds_alternative<WheelLock::Vertical>(lock.target)) {
    if (notched || dy != 0) vertical = true;
    else choose();
  } else if (const auto* h = std::get_if<WheelLock::Horizontal>(&lock.target)) {
    if (notched || dx != 0) {
      if (dx == 0) return;
      const auto at = ws_live(*this, h->area);
      if (at && ws_on_axis(tree.nodes[*at], true) && !subtree_exiting(*at)) horizontal = h->area;
      else horizontal = scroll_at_axis_from(pointer[0], pointer[1], 1, chain);
      if (!horizontal) return;
    } else {
      choose();
    }
  } else {
    choose();
  }

  if (horizontal) {
    const auto at = ws_live(*this, *horizontal);
    const auto st = scroll.states.find(*horizontal);
    if (!at || st == scroll.states.end()) return;
    scroll::ScrollState& s = st->second;
    const double d = s.x_reversed != 0 ? dx : -dx;
    const float grid = scale * (tree.nodes[*at].zoom > 0 ? tree.nodes[*at].zoom : 1.0f);
    if (!notched || immediate_mode) {
      s.offset_x = scroll::mode::clamp_offset(s.offset_x + d, s.max_x);
      s.x_motion.v = scroll::XMotion::Resting{};
      scroll::mode::step(s.mode, K::Driven);
      if (tracing) event_log::push(event_log, fmt::format("wheel-x {:.1f}", dx));
      return;
    }
    auto* w = std::get_if<scroll::XMotion::Wheel>(&s.x_motion.v);
    scroll::wheel::WheelCurve c = w != nullptr ? w->curve : scroll::wheel::WheelCurve::at_rest(s.offset_x);
    if (s.offset_x != c.last) {
      c.from += s.offset_x - c.last;
      c.to += s.offset_x - c.last;
      c.last = s.offset_x;
    }
    if (c.retarget(scroll::mode::clamp_offset(c.to + d, s.max_x), grid)) {
      s.x_motion.v = scroll::XMotion::Wheel{c};
      scroll::mode::step(s.mode, K::Driven);
      if (tracing) event_log::push(event_log, fmt::format("wheel-x-notch {:.1f}", dx));
    } else if (w != nullptr) {
      s.x_motion.v = scroll::XMotion::Resting{};
    }
    return;
  }
  if (!vertical) return;

  // Vertical.
  if (!notched || immediate_mode) {
    dismiss_help();
    wheel_from(chain, pointer[0], pointer[1], dy);
    return;
  }
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  const double now = now_clock();
  dismiss_help();
  const auto run = wheel_run(now, pointer[0], pointer[1], dy, chain);
  if (!run) return;
  const auto st = scroll.states.find(run->first);
  const auto at = ws_live(*this, run->first);
  if (st == scroll.states.end() || !at) return;
  scroll::ScrollState& s = st->second;
  auto* w = std::get_if<ScrollMode::Wheel>(&s.mode.v);
  const bool was_wheel = w != nullptr;
  scroll::wheel::WheelCurve c = was_wheel ? w->curve : scroll::wheel::WheelCurve::at_rest(s.offset_y);
  if (s.offset_y != c.last) {
    c.from += s.offset_y - c.last;
    c.to += s.offset_y - c.last;
    c.last = s.offset_y;
  }
  // A positive dy scrolls toward the top; notches accumulate in the target.
  const double target = scroll::mode::clamp_offset(c.to - dy, s.max_y);
  const float grid = scale * (tree.nodes[*at].zoom > 0 ? tree.nodes[*at].zoom : 1.0f);
  const bool runs = c.retarget(target, grid);
  c.ends_at_end = target >= s.max_y ? 1 : 0;
  if (runs) {
    s.mode.v = ScrollMode::Wheel{c};
    scroll::mode::step(s.mode, K::Driven);
    if (tracing) event_log::push(event_log, fmt::format("wheel-notch {:.1f}", dy));
  } else if (was_wheel) {
    s.land(ws_sticks(tree.nodes[*at]));
  }
  auto& notch = lock.last_notch;
  if (notch.running == 2 || !run->second) {
    notch.area = run->first;
    notch.pointer = pointer;
    notch.down = dy < 0 ? 1 : 0;
    notch.running = runs ? 1 : 0;
  }
  notch.time = now;
}

void RuntimeCore::fling_xy(input::chain::Chain chain, std::array<float, 2> pointer, float vx, float vy) {
  dismiss_help();
  if (std::fabs(vx) > std::fabs(vy))
    if (const auto h = scroll_at_axis_from(pointer[0], pointer[1], 1, chain)) {
      const auto st = scroll.states.find(*h);
      if (st == scroll.states.end()) return;
      scroll::ScrollState& s = st->second;
      s.x_motion.v = scroll::XMotion::Fling{s.x_reversed != 0 ? vx : -vx};
      if (frame.trace_channels) event_log::push(event_log, fmt::format("fling-x {:.0f}", vx));
      return;
    }
  fling(pointer[0], pointer[1], vy);
}

}  // namespace veda::runtime
