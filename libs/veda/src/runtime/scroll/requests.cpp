// The per-commit scroll pass: reveals, end requests and scroll requests, in that order.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/commit/path.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace veda::runtime {
namespace {

using scroll::ScrollMode;
using scroll::ScrollState;
using K = scroll::mode::ModeEvent::Kind;

bool rq_scroller(const Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
}
bool rq_on_axis(const Node& n, bool horizontal) {
  if (!rq_scroller(n)) return false;
  const std::uint8_t axes = n.cold->rare.scroll_flags;
  return horizontal ? axes != 0 : axes != 1;
}
bool rq_sticks(const Node& n) { return rq_scroller(n) && *n.cold->rare.scroll_mode == 1; }
float rq_margin(const Node& n) { return n.cold.present() ? n.cold->rare.scroll_edges.margin : 0.0f; }

// The nearest area above node `i` (from its parent) that scrolls on the axis.
std::optional<std::size_t> rq_area_above(const RuntimeCore& core, std::size_t i, bool horizontal) {
  for (auto p = core.tree.nodes[i].parent; p; p = core.tree.nodes[*p].parent)
    if (rq_on_axis(core.tree.nodes[*p], horizontal) && core.scroll.states.contains(core.tree.nodes[*p].id)) return p;
  return std::nullopt;
}

// The offsets of every scroll area strictly between `area` and node `i`.
double rq_inner_offsets(const RuntimeCore& core, std::size_t i, std::size_t area, bool horizontal) {
  double sum = 0;
  for (auto p = core.tree.nodes[i].parent; p && *p != area; p = core.tree.nodes[*p].parent)
    if (const auto st = core.scroll.states.find(core.tree.nodes[*p].id); st != core.scroll.states.end())
      sum += horizontal ? st->second.offset_x : st->second.offset_y;
  return sum;
}

// A velocity toward t no faster than the spring of `duration` closes the distance.
float rq_capped(float v, double t, double offset, float duration) {
  const double toward = t - offset;
  const double most = 2 * std::numbers::pi / duration * std::fabs(toward);
  if (toward * v > 0 && std::fabs(v) > most) return static_cast<float>(toward > 0 ? most : -most);
  return v;
}

float rq_vertical_velocity(const ScrollState& s) {
  if (const auto* w = std::get_if<ScrollMode::Wheel>(&s.mode.v)) return static_cast<float>(w->curve.velocity());
  if (const auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v)) return g->velocity;
  return 0;
}

float rq_horizontal_velocity(const ScrollState& s) {
  if (const auto* w = std::get_if<scroll::XMotion::Wheel>(&s.x_motion.v)) return static_cast<float>(w->curve.velocity());
  if (const auto* st = std::get_if<scroll::XMotion::Settling>(&s.x_motion.v)) return st->velocity;
  return 0;
}

// The least move that shows [top, top + extent) in a viewport at `o`, widened by the margin.
double rq_least(double top, double extent, double o, double view, double margin) {
  const double m = std::min<double>(margin, std::max(0.5 * (view - extent), 0.0));
  if (top - m <= o && top + extent + m >= o + view) return o;
  if (top - m < o) return top - m;
  if (top + extent + m > o + view) return top + extent + m - view;
  return o;
}

}  // namespace

std::optional<std::pair<std::size_t, double>> RuntimeCore::anchor_offset(std::string_view target, std::uint8_t align,
                                                                         float margin) const {
  auto at = live_named(std::nullopt, target);
  for (std::size_t cut = target.find('/'); !at && cut != std::string_view::npos; cut = target.find('/', cut + 1))
    at = live_named(target.substr(0, cut), target.substr(cut + 1));
  if (!at) return row_offset(target, margin);
  const auto area = rq_area_above(*this, *at, false);
  if (!area) return std::nullopt;
  const Node& t = tree.nodes[*at];
  double y = t.rect[1];
  if (align == 2) y += 0.5 * (t.rect[3] - t.rect[1]);
  double offset = std::max(y - tree.nodes[*area].rect[1] - rq_inner_offsets(*this, *at, *area, false) - margin, 0.0);
  if (align == 2) {
    const double k = std::max(scale, 1.0f);
    offset = std::round(offset * k) / k;
  }
  return std::pair{*area, offset};
}

std::optional<std::pair<std::size_t, double>> RuntimeCore::row_offset(std::string_view name, float margin) const {
  // The whole name as a row key first, else the part before its first "/".
  const std::string_view keys[] = {name, name.substr(0, name.find('/'))};
  for (const std::string_view key : keys) {
    for (const auto& [path, list] : commit.virtual_lists) {
      const auto row = list.places.get(key, list.keys);
      if (!row) continue;
      const auto id = tree.path_ids.find(list.scroll_path);
      if (id == tree.path_ids.end()) continue;
      const auto area = tree.index.get(id->second);
      if (!area || *area >= tree.nodes.size() || !scroll.states.contains(id->second)) continue;
      // The row's start: the cached sums when current, else summed here.
      double start = 0;
      if (!list.sums_stale && list.sums.size() == list.extents.size() + 1) {
        start = list.sums[*row];
      } else {
        for (std::size_t i = 0; i < *row && i < list.extents.size(); ++i) start += list.extents[i] + list.gap;
      }
      return std::pair{*area, std::max(start + list.origin + list.lead - margin, 0.0)};
    }
    if (keys[1] == name) break;
  }
  return std::nullopt;
}

namespace {

// A virtual-list row named by a reveal: its list's scroll area, its top in the area's content
// and its extent. The whole target names the row, else the part after a "/" whose part before
// names the list, else the part before a "/".
// Whether one segment of the node path names the key.
bool rq_path_has_key(std::string_view path, std::string_view key) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (commit::path::segment_matches_key(path.substr(start, end - start), key)) return true;
    start = end + 1;
  }
  return false;
}

struct RowTarget {
  std::size_t area = 0;
  double top = 0;
  double extent = 0;
};

std::optional<RowTarget> rq_row_target(const RuntimeCore& core, std::string_view target,
                                       const std::optional<std::string>& scope) {
  for (const auto& [path, list] : core.commit.virtual_lists) {
    if (scope && !rq_path_has_key(path, *scope)) continue;
    std::optional<std::size_t> row = list.places.get(target, list.keys);
    for (std::size_t cut = target.rfind('/'); !row && cut != std::string_view::npos && cut > 0;
         cut = target.rfind('/', cut - 1))
      if (path.ends_with(target.substr(0, cut))) row = list.places.get(target.substr(cut + 1), list.keys);
    for (std::size_t cut = target.find('/'); !row && cut != std::string_view::npos; cut = target.find('/', cut + 1))
      row = list.places.get(target.substr(0, cut), list.keys);
    if (!row || *row >= list.extents.size()) continue;
    const auto id = core.tree.path_ids.find(list.scroll_path);
    if (id == core.tree.path_ids.end()) continue;
    const auto area = core.tree.index.get(id->second);
    if (!area || *area >= core.tree.nodes.size() || !core.scroll.states.contains(id->second)) continue;
    double start = 0;
    if (!list.sums_stale && list.sums.size() == list.extents.size() + 1) {
      start = list.sums[*row];
    } else {
      for (std::size_t i = 0; i < *row; ++i) start += list.extents[i] + list.gap;
    }
    return RowTarget{*area, list.origin + list.lead + start, list.extents[*row]};
  }
  return std::nullopt;
}

}  // namespace

void RuntimeCore::reveal_row(const scroll::reveal::ScrollReveal& reveal, bool forced_instant) {
  const bool instant = forced_instant || reveal.option_b == 0 || reduced_motion || snap;
  const bool center = (reveal.option_a & 1) != 0;
  const auto at = live_named(reveal.scope ? std::optional<std::string_view>(*reveal.scope) : std::nullopt, reveal.target);
  if (at && subtree_exiting(*at)) return;
  // A live element, else a row of a virtual list, mounted or not.
  std::optional<RowTarget> found;
  if (at) {
    if (const auto area = rq_area_above(*this, *at, false)) {
      const Node& t = tree.nodes[*at];
      found = RowTarget{*area, t.rect[1] - tree.nodes[*area].rect[1] - rq_inner_offsets(*this, *at, *area, false),
                        t.rect[3] - t.rect[1]};
    }
  } else {
    found = rq_row_target(*this, reveal.target, reveal.scope);
    if (!found) return;
  }

  // Vertical. A target lands below the headers stuck at the top; one that is part of a stuck
  // header in view is not scrolled to.
  std::optional<float> cover;
  if (found) {
    note_stick_shifts();
    cover = stuck_cover(tree.nodes[found->area].path, at ? std::string_view(tree.nodes[*at].path) : reveal.target);
  }
  if (found && cover) {
    const Node& a = tree.nodes[found->area];
    ScrollState& s = scroll.states[a.id];
    s.max_y = scroll::mode::bound(scroll_overflow(found->area).first);
    const auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v);
    const float glide_velocity = g != nullptr ? g->velocity : 0.0f;
    scroll::mode::step(s.mode, K::Settle);
    const double view = a.rect[3] - a.rect[1];
    const double top = found->top - *cover;
    const double extent = found->extent + *cover;
    const double before = s.offset_y;
    const double wanted = center ? std::max(top - std::max(0.5 * (view - extent), 0.0), 0.0)
                                 : rq_least(top, extent, before, view, rq_margin(a));
    const double next = scroll::mode::clamp_offset(wanted, s.max_y);
    if (std::fabs(next - before) >= 0.5) {
      s.offset_y = next;
      s.mode.v = ScrollMode::Resting{};
      scroll::mode::step(s.mode, K::Driven);
      if (!instant) {
        s.offset_y = std::clamp(before, next - 2 * view, next + 2 * view);
        s.mode.v = ScrollMode::Glide{next, rq_capped(glide_velocity, next, s.offset_y, 0.32f)};
        s.spring.reset();
      }
    }
  }
  if (!at) return;
  const Node& t = tree.nodes[*at];

  // Horizontal: at once, never centred.
  if (const auto area = rq_area_above(*this, *at, true)) {
    const Node& a = tree.nodes[*area];
    ScrollState& s = scroll.states[a.id];
    const double p = (a.rtl != 0 ? a.rect[2] - t.rect[2] : t.rect[0] - a.rect[0]) -
                     rq_inner_offsets(*this, *at, *area, true);
    s.max_x = scroll::mode::bound(scroll_overflow_x(*area));
    const double next = scroll::mode::clamp_offset(
        rq_least(p, t.rect[2] - t.rect[0], s.offset_x, a.rect[2] - a.rect[0], rq_margin(a)), s.max_x);
    if (next != s.offset_x) {
      s.offset_x = next;
      s.x_motion.v = scroll::XMotion::Resting{};
      scroll::mode::step(s.mode, K::Driven);
    }
  }
}

void RuntimeCore::finish_scroll_requests(el::Tx& tx, bool follow_caret) {
  // 1. Nothing asked: nothing dropped.
  if (tx.ends.empty() && tx.pages.empty() && tx.scrolls.empty() && tx.reveals.empty() && !follow_caret) return;
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  const bool no_animation = tx.commit_mode >= 1 && tx.commit_mode <= 3;

  // 2. Reveals.
  for (const auto& r : std::exchange(tx.reveals, {})) reveal_row(r, no_animation);

  // 3. The states take in the new layout.
  const auto ends = std::exchange(tx.ends, {});
  const auto scrolls = std::exchange(tx.scrolls, {});
  tx.pages.clear();  // paging belongs to input routing, which has not landed
  if (ends.empty() && scrolls.empty()) return;
  motion.scroll_time = 0;
  step_scroll_by(0, false);
  const bool animate_ok = !no_animation && !reduced_motion && !snap;

  // 6. End requests: jump there, then ride the last two viewports when animated.
  for (const auto& end : ends) {
    const auto at = live_named(std::nullopt, end.target);
    if (!at || subtree_exiting(*at)) continue;
    std::optional<std::size_t> area =
        rq_on_axis(tree.nodes[*at], false) ? at : rq_area_above(*this, *at, false);
    if (!area) continue;
    const Node& a = tree.nodes[*area];
    ScrollState& s = scroll.states[a.id];
    const double view = a.rect[3] - a.rect[1];
    const double was = s.offset_y;
    const auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v);
    const float glide_velocity = g != nullptr ? g->velocity : 0.0f;
    const bool gliding = g != nullptr;
    s.offset_y = s.max_y;
    if (end.animate == 0 || !animate_ok || s.max_y - was <= 0.5) {
      s.land(rq_sticks(a));
      continue;
    }
    s.offset_y = std::max(was, s.max_y - 2 * view);
    s.mode.v = ScrollMode::Glide{std::nullopt, gliding ? glide_velocity : 0.0f};
    s.spring.reset();
  }

  // 8. Scroll requests.
  std::vector<scroll::Jump> jumps;
  for (const auto& r : scrolls) {
    if (r.align == 1 || r.align == 2) {
      const auto found = anchor_offset(r.target, r.align, r.y.value_or(0.0f));
      if (!found) continue;
      ScrollState& s = scroll.states[tree.nodes[found->first].id];
      jumps.push_back({tree.nodes[found->first].id, false, found->second});
      scroll::mode::step(s.mode, K::Settle);
      continue;
    }
    const auto at = live_named(std::nullopt, r.target);
    if (!at || subtree_exiting(*at)) continue;
    const bool only_x = r.x && !r.y;
    std::optional<std::size_t> area;
    for (std::optional<std::size_t> p = at; p; p = tree.nodes[*p].parent)
      if (rq_on_axis(tree.nodes[*p], only_x) || (!only_x && rq_scroller(tree.nodes[*p]))) {
        area = p;
        break;
      }
    if (!area) continue;
    const Node& a = tree.nodes[*area];
    ScrollState& s = scroll.states[a.id];
    const bool animated = r.spring.has_value() && animate_ok;
    if (animated) s.spring = r.spring;
    const float duration = r.spring ? r.spring->first : 0.32f;
    for (const bool horizontal : {true, false}) {
      const auto& v = horizontal ? r.x : r.y;
      if (!v || !rq_on_axis(a, horizontal)) continue;
      const double largest = horizontal ? s.max_x : s.max_y;
      const double t = scroll::mode::clamp_offset(*v, largest);
      double& offset = horizontal ? s.offset_x : s.offset_y;
      if (!animated || std::fabs(t - offset) <= 0.5) {
        if (horizontal) s.x_motion.v = scroll::XMotion::Resting{};
        else scroll::mode::step(s.mode, K::Settle);
        jumps.push_back({a.id, horizontal, t});
        continue;
      }
      const double extent = horizontal ? a.rect[2] - a.rect[0] : a.rect[3] - a.rect[1];
      offset = std::clamp(offset, t - 2 * extent, t + 2 * extent);
      if (horizontal) {
        s.x_motion.v = scroll::XMotion::Settling{t, rq_capped(rq_horizontal_velocity(s), t, offset, duration)};
      } else {
        s.mode.v = ScrollMode::Glide{t, rq_capped(rq_vertical_velocity(s), t, offset, duration)};
      }
    }
  }

  // 9.-10. Jumps at once; held reveals end with the served requests.
  scroll.apply_jumps(tree.nodes, jumps, now_clock());
  scroll.requests.reveals.clear();
}

}  // namespace veda::runtime
