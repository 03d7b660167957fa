// The vertical mode machine, landing, jumps and the horizontal axis's frame step.
#include <veda/runtime/scroll/mode.hpp>

#include <veda/el/rare.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/spring.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

namespace veda::runtime::scroll::mode {
namespace {

bool mode_pinned(const ScrollMode& m) { return std::holds_alternative<ScrollMode::PinnedToEnd>(m.v); }

bool mode_flung(const ScrollMode& m) {
  const auto* mo = std::get_if<ScrollMode::Momentum>(&m.v);
  return mo != nullptr && std::fabs(mo->velocity) > 1.0f;
}

}  // namespace

double bound(double value) { return value > 0 ? value : 0.0; }

double clamp_offset(double value, double max) {
  if (!(value > 0)) return 0;
  const double m = bound(max);
  return value < m ? value : m;
}

std::optional<bool> step(ScrollMode& mode, const ModeEvent& e) {
  using K = ModeEvent::Kind;
  ModeRecord& r = mode.record;
  switch (e.kind) {
    case K::Driven:
      r.driven = true;
      break;
    case K::TouchMoved:
      r.touching = true;
      r.moved = true;
      break;
    case K::Touch:
      r.touching = e.flag;
      r.moved = r.moved || e.flag;
      r.driven = false;
      break;
    case K::TouchEnded:
      r.touching = false;
      break;
    case K::Latch:
      if (!e.flag) r.latched = false;
      else if (!r.latched) r.latched = r.driven || mode_flung(mode);
      break;
    case K::Coast:
      r.touching = r.driven || mode_flung(mode) || std::fabs(e.velocity) > 1.0f;
      r.moved = r.moved || r.touching;
      r.driven = false;
      break;
    case K::Heading:
      r.heading = e.heading;
      break;
    case K::TakeMoved: {
      const bool moved = r.moved;
      r.moved = false;
      return moved;
    }
    case K::Settle:
      if (!mode_pinned(mode)) mode.v = ScrollMode::Resting{};
      break;
    case K::Rest:
      mode.v = ScrollMode::Resting{};
      break;
    case K::Pin:
      if (!mode_pinned(mode)) mode.v = ScrollMode::PinnedToEnd{};
      break;
    case K::Unpin:
      if (mode_pinned(mode)) mode.v = ScrollMode::Resting{};
      break;
  }
  return std::nullopt;
}

ScrollMode to_rest(ScrollMode mode) {
  mode.v = ScrollMode::Resting{};
  return mode;
}

}  // namespace veda::runtime::scroll::mode

namespace veda::runtime::scroll {
namespace {

using K = mode::ModeEvent::Kind;

bool node_sticks(const types::Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode == 1;
}

// The spring that glides and settles: the state's options, else 0.32 s without bounce.
dovu_diradi::spring::Spring glide_spring(const std::optional<std::pair<float, float>>& options) {
  if (options) return dovu_diradi::spring::Spring::make(options->first, options->second);
  return dovu_diradi::spring::Spring::make(0.32f, 0);
}

}  // namespace

void ScrollState::land(bool sticks) {
  mode::step(mode, sticks && offset_y >= max_y - 0.5 ? K::Pin : K::Rest);
}

void ScrollState::keep_land(bool sticks) {
  if (std::holds_alternative<ScrollMode::Wheel>(mode.v)) return;
  land(sticks);
}

void ScrollTables::apply_jumps(const std::vector<types::Node>& nodes, const std::vector<Jump>& jumps, double now) {
  for (const Jump& j : jumps) {
    const auto n = std::find_if(nodes.begin(), nodes.end(), [&](const types::Node& x) { return x.id == j.node; });
    const bool sticks = n != nodes.end() && node_sticks(*n);
    const auto it = states.find(j.node);
    if (it == states.end()) continue;
    ScrollState& s = it->second;
    mode::step(s.mode, K::Driven);
    double before = 0, after = 0;
    // Targets are clamped here, not trusted: a negative or NaN one lands on 0.
    if (j.horizontal) {
      before = s.offset_x;
      s.offset_x = mode::clamp_offset(j.target, s.max_x);
      after = s.offset_x;
    } else {
      before = s.offset_y;
      s.offset_y = mode::clamp_offset(j.target, s.max_y);
      after = s.offset_y;
      if (!std::holds_alternative<ScrollMode::Glide>(s.mode.v)) s.land(sticks);
    }
    if (std::fabs(after - before) > 0.001) {
      ++s.jump_count;
      s.jump_pulse = {1, s.jump_count, now + 1.0 / 30.0};
    }
  }
}

bool ScrollTables::step_x_state(NodeId id, bool started_now, bool instant, double largest, double dt, float scale) {
  const auto it = states.find(id);
  if (it == states.end()) return false;
  ScrollState& s = it->second;
  s.max_x = mode::bound(largest);
  bool moving = false;
  if (auto* f = std::get_if<XMotion::Fling>(&s.x_motion.v)) {
    if (std::fabs(f->velocity) <= 1.0f) {
      s.x_motion.v = XMotion::Resting{};
    } else {
      const double k = std::exp(-2.002 * dt);
      s.offset_x += (1 - k) * static_cast<double>(f->velocity) / 2.002;
      f->velocity = static_cast<float>(f->velocity * k);
      if (!(s.offset_x > 0 && s.offset_x < s.max_x)) s.x_motion.v = XMotion::Resting{};
      moving = true;
    }
  } else if (auto* st = std::get_if<XMotion::Settling>(&s.x_motion.v)) {
    const double t = std::min(st->target, s.max_x);
    const auto [d, v] = glide_spring(s.spring).sample(static_cast<float>(s.offset_x - t), st->velocity, 0.0f,
                                                      static_cast<float>(dt));
    if (std::fabs(d) >= 0.1f || std::fabs(v) >= 4.0f) {
      s.offset_x = t + d;
      st->velocity = v;
      moving = true;
    } else {
      s.offset_x = t;
      s.x_motion.v = XMotion::Resting{};
    }
  } else if (auto* w = std::get_if<XMotion::Wheel>(&s.x_motion.v)) {
    wheel::WheelCurve& c = w->curve;
    if (s.offset_x != c.last) {
      const double shift = s.offset_x - c.last;
      c.from += shift;
      c.to += shift;
      c.last = s.offset_x;
    }
    if (c.to > s.max_x) c.retarget(s.max_x, scale);
    if (instant || !std::isfinite(dt)) {
      c.elapsed = c.duration;
    } else if (dt != 0) {
      if (started_now && c.fresh != 0) {
      } else {
        c.elapsed = std::min(c.elapsed + dt, c.duration);
      }
    }
    if (!started_now) c.fresh = 0;
    s.offset_x = wheel::on_grid_or_end(c.value(), s.max_x, scale);
    c.last = s.offset_x;
    mode::step(s.mode, K::Driven);
    moving = c.running();
    if (!moving) s.x_motion.v = XMotion::Resting{};
  }
  s.offset_x = mode::clamp_offset(s.offset_x, s.max_x);
  return moving;
}

}  // namespace veda::runtime::scroll
