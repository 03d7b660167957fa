// The animated scroll step and the measurements it and stick-to-bottom share.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/bottom.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <dovu_diradi/scene.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace veda::runtime {
namespace {

using scroll::ScrollMode;
using scroll::ScrollState;
using K = scroll::mode::ModeEvent::Kind;
namespace tc = scroll::touch;

// The chase spring of the slack, as growth stacks chase their rows.
constexpr float SLACK_DURATION = 0.3f;
constexpr float SLACK_BOUNCE = 0;

bool ss_scroller(const Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
}
bool ss_sticks(const Node& n) { return ss_scroller(n) && *n.cold->rare.scroll_mode == 1; }
// Axis setting: 0 vertical only, 1 horizontal only, 2 both.
std::uint8_t ss_axes(const Node& n) { return n.cold.present() ? n.cold->rare.scroll_flags : 0; }
bool ss_growth_stack(const Node& n) {
  if (!n.cold.present()) return false;
  const auto& gs = n.cold->rare.growth_stack;
  return (gs && !gs->empty()) || static_cast<bool>(n.cold->rare.growth);
}

bool ss_present(const dovu_diradi::scene::Scene& scene, NodeId id) {
  if (!scene.contains(id)) return false;
  const auto phase = scene.phase(id);
  return !(phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving);
}

// Calls f(child index) for each direct child of `area` that the scene holds and that is not
// leaving, in order.
template <class F>
void ss_children(const RuntimeCore& core, std::size_t area, F f) {
  const auto& nodes = core.tree.nodes;
  const std::size_t end = core.tree.subtree_end(area);
  for (std::size_t i = area + 1; i <= end && i < nodes.size(); ++i) {
    if (nodes[i].parent != area) continue;
    if (ss_present(core.scene, nodes[i].id)) f(i);
  }
}

// A growth stack's extent: its rows with tracks, the gaps between them and its insets.
float ss_stack_extent(const RuntimeCore& core, const types::Stack& st) {
  float sum = 0;
  std::size_t tracked = 0;
  for (const NodeId row : st.rows)
    if (const auto t = core.motion.grow_tracks.find(row); t != core.motion.grow_tracks.end()) {
      sum += t->second.position;
      ++tracked;
    }
  const float gaps = tracked > 0 ? static_cast<float>(tracked - 1) * st.gap : 0.0f;
  return gaps + sum + st.edges[0] + st.edges[1];
}

const types::Stack* ss_stack_of(const RuntimeCore& core, std::size_t child) {
  const Node& n = core.tree.nodes[child];
  if (!ss_growth_stack(n)) return nullptr;
  const auto it = core.motion.stacks.find(n.id);
  return it == core.motion.stacks.end() ? nullptr : &it->second;
}

// Whether a pending keep or reveal names the area.
bool ss_named(const RuntimeCore& core, const Node& area) {
  const auto& r = core.scroll.requests;
  return std::any_of(r.keeps.begin(), r.keeps.end(), [&](const auto& k) { return k.scroller == area.path; }) ||
         std::any_of(r.reveals.begin(), r.reveals.end(), [&](const auto& v) { return v.scroller == area.path; });
}

float ss_momentum(const ScrollMode& m) {
  const auto* mo = std::get_if<ScrollMode::Momentum>(&m.v);
  return mo != nullptr ? mo->velocity : 0.0f;
}

}  // namespace

// --- measurements ---

std::pair<double, float> RuntimeCore::scroll_overflow(std::size_t area) const {
  const Node& s = tree.nodes[area];
  const float top = s.rect[1];
  const float height = s.rect[3] - s.rect[1];
  double bottom = 0;
  bool any = false;
  ss_children(*this, area, [&](std::size_t i) {
    const Node& c = tree.nodes[i];
    const types::Stack* st = ss_stack_of(*this, i);
    const double extent = st != nullptr ? ss_stack_extent(*this, *st) : c.rect[3] - c.rect[1];
    const double b = c.rect[1] - top + extent;
    if (!std::isnan(b) && (!any || b > bottom)) bottom = b;
    any = true;
  });
  return {bottom - height, top};
}

double RuntimeCore::scroll_overflow_x(std::size_t area) const {
  const Node& s = tree.nodes[area];
  const float width = s.rect[2] - s.rect[0];
  std::optional<std::size_t> content;
  ss_children(*this, area, [&](std::size_t i) {
    if (!content) content = i;
  });
  if (!content) return -width;
  double extent = 0;
  const std::size_t end = tree.subtree_end(*content);
  for (std::size_t i = *content; i <= end && i < tree.nodes.size(); ++i) {
    const Node& c = tree.nodes[i];
    const double e = s.rtl != 0 ? s.rect[2] - c.rect[0] : c.rect[2] - s.rect[0];
    if (!std::isnan(e)) extent = std::max(extent, e);
  }
  return extent - width;
}

std::optional<std::size_t> RuntimeCore::scroll_stack(std::size_t area) const {
  std::optional<std::size_t> found;
  ss_children(*this, area, [&](std::size_t i) {
    if (!found && ss_growth_stack(tree.nodes[i])) found = i;
  });
  return found;
}

std::optional<std::size_t> RuntimeCore::scroll_content(std::size_t area) const {
  if (auto stack = scroll_stack(area)) return stack;
  const float top = tree.nodes[area].rect[1];
  std::optional<std::size_t> best;
  float best_bottom = 0;
  ss_children(*this, area, [&](std::size_t i) {
    const float b = tree.nodes[i].rect[3] - top;
    // A total order on floats: NaN sorts below everything, the later child wins ties.
    if (!best || std::isnan(best_bottom) || (!std::isnan(b) && b >= best_bottom)) {
      best = i;
      best_bottom = b;
    }
  });
  return best;
}

std::optional<double> RuntimeCore::stuck_lag(std::size_t area, std::size_t content, double drawn_bottom) const {
  const auto* shown = scene.presented_ref(tree.nodes[content].id);
  if (shown == nullptr) return std::nullopt;
  const double content_lag = static_cast<double>(shown->rect.y) - tree.nodes[content].rect[1];
  return content_lag - (drawn_bottom - tree.nodes[area].rect[3]);
}

std::optional<double> RuntimeCore::stuck_offset(std::size_t area, double drawn_bottom) const {
  const Node& s = tree.nodes[area];
  const auto it = scroll.states.find(s.id);
  if (it == scroll.states.end() || !ss_sticks(s)) return std::nullopt;
  const ScrollState& st = it->second;
  if (!std::holds_alternative<ScrollMode::PinnedToEnd>(st.mode.v)) return std::nullopt;
  const auto content = scroll_content(area);
  if (!content) return std::nullopt;
  const auto lag = stuck_lag(area, *content, drawn_bottom);
  if (!lag) return std::nullopt;
  std::optional<double> b;
  ss_children(*this, area, [&](std::size_t i) {
    const types::Stack* stack = ss_stack_of(*this, i);
    // The stack's trailing inset that the content's own has not taken in yet.
    const double pending = stack != nullptr ? std::max(static_cast<double>(stack->edges[1]) - tree.nodes[i].padding[3], 0.0)
                                            : 0.0;
    const double bottom = tree.nodes[i].rect[3] - pending;
    if (!b || bottom > *b) b = bottom;
  });
  if (!b) return std::nullopt;
  const auto& heading = st.mode.record.heading;
  const double cap =
      heading && st.offset_y <= *heading + 1e-6 ? *heading : std::numeric_limits<double>::infinity();
  if (st.gap_check) {
    const double gap = s.rect[3] - *b;
    if (gap <= 0.5 || *lag - gap >= -0.5) return *lag + std::min(scroll_overflow(area).first, cap);
  }
  if (st.max_y > 0) return std::max(*lag + std::min(st.max_y, cap), 0.0);
  const double v = *lag + std::min(scroll_overflow(area).first, cap);
  if (v > 0) return v;
  return std::nullopt;
}

// --- touch ---

std::uint8_t RuntimeCore::apply_touch(tc::Effects effects) {
  std::uint8_t answer = 2;
  auto list = std::move(effects).into_iter();
  while (const auto next = list.next()) {
    const tc::TouchEffect& e = *next;
    const auto it = scroll.states.find(e.area);
    if (it == scroll.states.end()) continue;
    ScrollState& s = it->second;
    switch (e.kind) {
      case tc::TouchEffect::Kind::CatchVertical:
        scroll::mode::step(s.mode, K::Settle);
        break;
      case tc::TouchEffect::Kind::CatchHorizontal:
        if (std::holds_alternative<scroll::XMotion::Wheel>(s.x_motion.v) ||
            std::holds_alternative<scroll::XMotion::Fling>(s.x_motion.v))
          s.x_motion.v = scroll::XMotion::Resting{};
        break;
      case tc::TouchEffect::Kind::Release: {
        const float v = std::clamp(std::isnan(e.value) ? 0.0f : e.value, -8000.0f, 8000.0f);
        if (e.horizontal) {
          if (v == 0) {
            if (std::holds_alternative<scroll::XMotion::Fling>(s.x_motion.v)) s.x_motion.v = scroll::XMotion::Resting{};
          } else {
            s.x_motion.v = scroll::XMotion::Fling{s.x_reversed != 0 ? v : -v};
          }
        } else {
          s.mode.v = ScrollMode::Momentum{-v};
        }
        break;
      }
      case tc::TouchEffect::Kind::DragTo: {
        const bool negate = !e.horizontal || s.x_reversed == 0;
        const double d = negate ? -static_cast<double>(e.value) : e.value;
        const double max = e.horizontal ? s.max_x : s.max_y;
        const double raw = e.offset + d;
        const double c = scroll::mode::clamp_offset(raw, max);
        const double over = std::isnan(raw) ? 0.0 : raw - c;
        const double placed = c + 0.55 * over / (1 + 0.55 * std::fabs(over) / 300);
        if (e.horizontal) {
          s.offset_x = placed;
        } else {
          s.offset_y = placed;
          s.mode.v = ScrollMode::Resting{};
        }
        scroll::mode::step(s.mode, K::Driven);
        // A press inside the dragged content no longer counts as a press.
        if (auto* held = std::get_if<std::unique_ptr<input::capture::Held>>(&pointer.press.v);
            held != nullptr && *held && !(*held)->drag_handler) {
          const auto& nodes = tree.nodes;
          const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.path == (*held)->path; });
          if (at != nodes.end())
            for (auto p = at->parent; p; p = nodes[*p].parent)
              if (nodes[*p].id == e.area) {
                (*held)->off_element = 2;
                break;
              }
        }
        break;
      }
      case tc::TouchEffect::Kind::Hold:
        (e.horizontal ? s.max_x : s.max_y) = scroll::mode::bound(e.offset);
        scroll::mode::step(s.mode, K::TouchMoved);
        answer = 0;
        break;
      case tc::TouchEffect::Kind::Advance: {
        double& bound = e.horizontal ? s.max_x : s.max_y;
        bound = scroll::mode::bound(e.offset);
        float v = 0;
        if (e.horizontal) {
          if (const auto* f = std::get_if<scroll::XMotion::Fling>(&s.x_motion.v)) v = f->velocity;
        } else {
          v = ss_momentum(s.mode);
        }
        scroll::mode::step(s.mode, {K::Touch, std::fabs(v) > 1.0f});
        double x = e.horizontal ? s.offset_x : s.offset_y;
        if (std::isnan(x)) x = 0;
        const double c = std::clamp(x, 0.0, bound);
        const double dt = e.value;
        if (x == c) {
          const float k = std::exp(-2.002f * e.value);
          x = x + static_cast<double>((1 - k) * v / 2.002f);
          v = k * v;
        } else {
          const double x0 = x - c;
          const double ex = std::exp(-14.0 * dt);
          const double v0 = v;
          x = c + ex * (x0 + (14.0 * x0 + v0) * dt);
          v = static_cast<float>(ex * (v0 - 14.0 * (14.0 * x0 + v0) * dt));
          if (std::fabs(x - c) < 0.1 && std::fabs(v) < 1.0f) {
            x = c;
            v = 0;
          }
        }
        (e.horizontal ? s.offset_x : s.offset_y) = x;
        const bool moving = x > bound || x < 0 || std::fabs(v) > 1.0f;
        if (e.horizontal) {
          if (v != 0) s.x_motion.v = scroll::XMotion::Fling{v};
          else if (std::holds_alternative<scroll::XMotion::Fling>(s.x_motion.v)) s.x_motion.v = scroll::XMotion::Resting{};
        } else if (v != 0) {
          s.mode.v = ScrollMode::Momentum{v};
        } else {
          scroll::mode::step(s.mode, K::Settle);
        }
        tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Settled{moving}});
        answer = moving ? 1 : 0;
        break;
      }
    }
  }
  return answer;
}

// --- the step ---

const types::TreeFacts& RuntimeCore::scroller_facts() {
  auto& f = tree_facts;
  const types::TreeStamp stamp = tree_stamp();
  if (f.scrollers_for == stamp) return f;
  f.scrollers.clear();
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (ss_scroller(tree.nodes[i])) f.scrollers.push_back(static_cast<std::uint32_t>(i));
  f.scrollers_for = stamp;
  return f;
}

bool RuntimeCore::step_scroll_by(float dt, bool early) {
  // 1. The owed time; the early step finds none.
  const float owed = motion.scroll_time;
  motion.scroll_time = 0;
  auto& nodes = tree.nodes;
  if (nodes.empty()) return false;
  const bool instant = reduced_motion || snap || scroll.wheel_lock.smooth == 0;
  const double decay = std::exp(-2.002 * static_cast<double>(dt));
  bool any_moving = false;

  // 2. Every live scroll area in tree order.
  const auto& scrollers = scroller_facts().scrollers;
  for (std::size_t k = 0; k < scrollers.size(); ++k) {
    const std::size_t i = scrollers[k];
    if (i >= nodes.size()) break;
    const Node& n = nodes[i];
    if (subtree_exiting(i)) continue;
    const std::uint8_t axes = ss_axes(n);
    const bool sticks = ss_sticks(n);
    const bool vertical = axes != 1;
    const float grid = scale * (n.zoom > 0 ? n.zoom : 1.0f);

    // a. The horizontal axis: touch first, else its own motion.
    if (axes != 0) {
      const double over_x = scroll_overflow_x(i);
      const auto answer =
          apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Tick{n.id, over_x, dt, true}}));
      if (answer == 2) any_moving |= scroll.step_x_state(n.id, early, instant, over_x, dt, grid);
      else any_moving |= answer == 1;
    }

    // b. The vertical axis: touch owns it or not.
    const double overflow = vertical ? scroll_overflow(i).first : 0.0;
    {
      const auto answer =
          apply_touch(tc::step(scroll.touch, tc::TouchEvent{tc::TouchEvent::Tick{n.id, overflow, dt, false}}));
      if (answer != 2) {
        any_moving |= answer == 1;
        continue;
      }
    }

    // c. The state, its growth stack and the end that stack heads for.
    const auto found = scroll.states.find(n.id);
    if (found == scroll.states.end()) continue;
    ScrollState& s = found->second;
    const auto stack_child = scroll_stack(i);
    types::Stack* stack = nullptr;
    if (stack_child)
      if (auto st = motion.stacks.find(nodes[*stack_child].id); st != motion.stacks.end()) stack = &st->second;
    const bool named = ss_named(*this, n);
    const bool grown = stack != nullptr && named && stack->growing;
    bool stack_moving = false;
    std::optional<double> final_max;
    if (stack != nullptr && vertical) {
      stack_moving = stack->moving || !stack->leaving.empty();
      double b = nodes[*stack_child].rect[3];
      if (named) {
        bool first = true;
        ss_children(*this, i, [&](std::size_t c) {
          if (first || nodes[c].rect[3] > b) b = nodes[c].rect[3];
          first = false;
        });
      }
      final_max = scroll::mode::bound(b - n.rect[3]);
    }
    if (stack != nullptr) {
      // 1. A latch taken while driven or flung lasts while the stack moves.
      scroll::mode::step(s.mode, {K::Latch, stack_moving});
      // 2. Ease to an end that moved up.
      const bool suspended = named || reduced_motion || s.mode.record.latched;
      if (final_max) {
        const bool resting = std::holds_alternative<ScrollMode::Resting>(s.mode.v) ||
                             std::holds_alternative<ScrollMode::Momentum>(s.mode.v);
        if (resting && stack_moving && !suspended && s.offset_y <= overflow && s.offset_y - *final_max > 0.5) {
          s.mode.v = ScrollMode::Glide{*final_max, 0, true};
          s.spring.reset();
        } else if (auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v); g != nullptr && g->end_ease) {
          if (suspended || s.offset_y <= *final_max) s.mode.v = ScrollMode::Resting{};
          else g->target = *final_max;
        }
      }
    }
    float coasting = 0;
    if (scroll.touch.phase == tc::TouchPhase::Coasting && scroll.touch.owner == n.id) {
      if (!scroll.touch.horizontal) coasting = ss_momentum(s.mode);
      else if (const auto* f = std::get_if<scroll::XMotion::Fling>(&s.x_motion.v)) coasting = f->velocity;
    }
    scroll::mode::step(s.mode, {K::Coast, false, coasting});
    s.max_y = scroll::mode::bound(overflow);

    // d. Integrate by mode.
    if (auto* w = std::get_if<ScrollMode::Wheel>(&s.mode.v)) {
      scroll::wheel::WheelCurve& c = w->curve;
      if (s.offset_y != c.last) {
        const double shift = s.offset_y - c.last;
        c.from += shift;
        c.to += shift;
        c.last = s.offset_y;
      }
      if (c.to > s.max_y || (c.to < s.max_y && sticks && c.ends_at_end != 0)) c.retarget(s.max_y, grid);
      if (instant || !std::isfinite(dt)) {
        c.elapsed = c.duration;
      } else if (dt != 0) {
        if (c.fresh == 0) c.elapsed = std::min(c.elapsed + static_cast<double>(dt), c.duration);
        if (!early) c.fresh = 0;
      }
      s.offset_y = scroll::wheel::on_grid_or_end(c.value(), s.max_y, grid);
      c.last = s.offset_y;
      const bool done = !c.running() || (sticks && c.ends_at_end != 0 && s.offset_y == s.max_y);
      if (done) {
        scroll::mode::step(s.mode, K::Driven);
        s.land(sticks);
      } else {
        any_moving = true;
      }
    } else if (auto* m = std::get_if<ScrollMode::Momentum>(&s.mode.v)) {
      if (std::fabs(m->velocity) > 1.0f && s.offset_y > 0 && s.offset_y < s.max_y) {
        s.offset_y += (1 - decay) * static_cast<double>(m->velocity) / 2.002;
        m->velocity = static_cast<float>(m->velocity * decay);
        any_moving = true;
      } else {
        s.mode.v = ScrollMode::Resting{};
      }
    } else if (std::holds_alternative<ScrollMode::Glide>(s.mode.v)) {
      any_moving |= scroll::bottom::glide(s, dt);
    } else if (std::holds_alternative<ScrollMode::PinnedToEnd>(s.mode.v) && sticks) {
      if (stack_moving && final_max && s.offset_y <= *final_max + 1e-6) s.offset_y = std::min(*final_max, s.max_y);
      else s.offset_y = s.max_y;
    }

    // e. Clamp, pin a sticking area near its end, report the heading.
    s.offset_y = scroll::mode::clamp_offset(s.offset_y, s.max_y);
    if (sticks && !grown) {
      const bool calm = std::holds_alternative<ScrollMode::Resting>(s.mode.v) ||
                        std::holds_alternative<ScrollMode::PinnedToEnd>(s.mode.v) ||
                        (std::holds_alternative<ScrollMode::Momentum>(s.mode.v) && std::fabs(ss_momentum(s.mode)) <= 1.0f);
      const double within = stack_moving && final_max && *final_max < s.max_y - 0.5 ? 0.001 : 0.5;
      if (calm && s.offset_y >= s.max_y - within) scroll::mode::step(s.mode, K::Pin);
    }
    {
      scroll::mode::step(s.mode, scroll::mode::ModeEvent::heading_to(stack_moving ? final_max : std::nullopt));
    }

    // f. The stick-to-bottom slack, only with owed time.
    if (!(sticks && vertical && owed > 0)) continue;
    const bool pinned = std::holds_alternative<ScrollMode::PinnedToEnd>(s.mode.v);
    if (!pinned && !(s.slack.track.position > 0) && !s.slack_changed) {
      s.has_previous = false;
      continue;
    }
    const auto content = scroll_content(i);
    if (!content) continue;
    const auto* shown = scene.presented_ref(n.id);
    types::Stack* content_stack = nullptr;
    if (ss_growth_stack(nodes[*content]))
      if (auto st = motion.stacks.find(nodes[*content].id); st != motion.stacks.end()) content_stack = &st->second;
    if (shown == nullptr || content_stack == nullptr || reduced_motion) {
      s.slack = {};
      s.has_previous = false;
      s.slack_changed = false;
      s.handoff = false;
      continue;
    }
    const float ts = shown->rect.y, d = shown->rect.y + shown->rect.height;
    const auto* content_shown = scene.presented_ref(nodes[*content].id);
    const float tc_top = content_shown != nullptr ? content_shown->rect.y : ts;
    const float g = content_stack->growth;
    content_stack->growth = 0;
    const float s0 = s.slack.track.position;
    if (pinned) {
      float sl = s0 - g;
      if (s.has_previous && s.gap_check && !s.handoff) {
        const Node& cn = nodes[*content];
        const float pending = std::max(content_stack->edges[1] - cn.padding[3], 0.0f);
        const float gap = n.rect[3] - (cn.rect[3] - pending);
        float x = d, y = s.previous_bottom;
        if (gap > 0.5f) {
          const float c = tc_top + (cn.rect[3] - cn.rect[1]) - pending;
          x = std::min(d, c);
          y = std::min(s.previous_bottom, c);
        }
        sl = sl + (x - y) - std::max(ts - s.previous_top, 0.0f);
      }
      s.slack.track.position = std::max(sl, 0.0f);
    }
    s.has_previous = true;
    s.previous_top = ts;
    s.previous_bottom = d;
    if (s.handoff && std::fabs(ts - n.rect[1]) < 0.01f && std::fabs(d - n.rect[3]) < 0.01f) s.handoff = false;
    s.slack.settle(content_stack->growing, SLACK_DURATION, SLACK_BOUNCE, motion_clock, owed);
    s.slack_changed = std::fabs(s.slack.track.position - s0) > 1e-5f;
    any_moving |= s.slack_changed || s.slack.track.position > 0;
  }
  return any_moving;
}

}  // namespace veda::runtime
