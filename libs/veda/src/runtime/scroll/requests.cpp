// The per-commit scroll pass: reveals, end requests and scroll requests, in that order.
#include <veda/runtime/core.hpp>
#include <veda/runtime/virtual_list/window.hpp>
#include <veda/runtime/input/paging.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/commit/path.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/tx.hpp>
#include <dovu_diradi/scene.hpp>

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
  // Failing an element, a named mark: its top, or the middle of its first and last line.
  std::optional<std::array<float, 4>> mark;
  if (!at)
    if (const auto found = highlight_target(target)) at = found->first, mark = found->second;
  if (!at) return row_offset(target, margin);
  const auto area = rq_area_above(*this, *at, false);
  if (!area) return std::nullopt;
  const Node& t = tree.nodes[*at];
  const std::array<float, 4> box = mark.value_or(t.rect);
  double y = box[1];
  if (align == 2) y += 0.5 * (box[3] - box[1]);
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

namespace {

// The live element a reveal names: inside the scope, and with its nearest vertical area
// inside the scope too; none while it leaves.
std::optional<std::size_t> rq_reveal_element(const RuntimeCore& core, const std::optional<std::string>& scope,
                                             std::string_view target) {
  const auto at = core.live_named(scope ? std::optional<std::string_view>(*scope) : std::nullopt, target);
  if (!at || core.subtree_exiting(*at)) return std::nullopt;
  if (scope) {
    const auto area = rq_area_above(core, *at, false);
    if (area && !rq_path_has_key(core.tree.nodes[*area].path, *scope)) return std::nullopt;
  }
  return at;
}

// How far running layout motions still move node `i` and its ancestors below `area`.
double rq_travel_left(const RuntimeCore& core, std::size_t i, std::size_t area) {
  double sum = 0;
  for (std::optional<std::size_t> k = i; k && *k != area; k = core.tree.nodes[*k].parent) {
    const Node& n = core.tree.nodes[*k];
    if (const auto r = core.scene.get_rect(n.id, dovu_diradi::scene::prop::FRAME)) sum += n.local[1] - r->y;
  }
  return sum;
}

}  // namespace

scroll::reveal::Outcome RuntimeCore::reveal_row_once(driver::AppDriver* driver, const std::optional<std::string>& scope,
                                                     std::string_view target, std::uint8_t align, bool first,
                                                     bool quiet) {
  scroll::reveal::Outcome out;
  // 1.-2. A live element, else a row of a virtual list, mounted or not.
  const auto at = rq_reveal_element(*this, scope, target);
  std::optional<RowTarget> found;
  double travel = 0;
  if (at) {
    if (const auto area = rq_area_above(*this, *at, false)) {
      const Node& t = tree.nodes[*at];
      found = RowTarget{*area, t.rect[1] - tree.nodes[*area].rect[1] - rq_inner_offsets(*this, *at, *area, false),
                        t.rect[3] - t.rect[1]};
      travel = rq_travel_left(*this, *at, *area);
    }
  } else if (!live_named(scope ? std::optional<std::string_view>(*scope) : std::nullopt, target)) {
    found = rq_row_target(*this, target, scope);
  }
  if (!found) return out;
  // 3. Below the headers stuck at the top; a target inside a stuck header in view stays put.
  fill_sticky_lists();
  const auto cover = stuck_cover(tree.nodes[found->area].path, at ? std::string_view(tree.nodes[*at].path) : target);
  if (!cover) return out;
  const Node& a = tree.nodes[found->area];
  ScrollState& s = scroll.states[a.id];
  const double view = a.rect[3] - a.rect[1];
  out.found = true;
  out.area = a.id;
  out.before = s.offset_y;
  out.view = view;
  // 4.
  if (first) {
    s.max_y = scroll::mode::bound(scroll_overflow(found->area).first);
    if (const auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v)) {
      out.gliding = true;
      out.glide_velocity = g->velocity;
    }
    scroll::mode::step(s.mode, K::Settle);
  }
  // 5. Where the target will be, and where it is now.
  const bool center = (align & 1) != 0;
  const double top = found->top - *cover;
  const double extent = found->extent + *cover;
  const auto aim = [&](double t) {
    return center ? std::max(t - std::max(0.5 * (view - extent), 0.0), 0.0)
                  : rq_least(t, extent, s.offset_y, view, rq_margin(a));
  };
  const double used = scroll::mode::clamp_offset(aim(top), s.max_y);
  const double content_bound = std::max(scroll_overflow(found->area).first + s.offset_y, 0.0);
  const double present = std::clamp(aim(top - travel), 0.0, content_bound);
  out.offset = used;
  // 6.
  const bool at_end = rq_sticks(a) &&
                      (s.mode.tag() == 1 || used >= s.max_y - 0.5) && present >= content_bound - 0.5;
  // 7.
  scroll::requests::Event e;
  e.kind = scroll::requests::Event::Kind::Revealed;
  e.scope = scope;
  e.target = std::string(target);
  e.scroller = a.path;
  e.current = s.offset_y;
  e.next = used;
  e.hold = first;
  e.center = center;
  e.at_end = at_end;
  if (const auto next = scroll.requests.step(std::move(e))) {
    s.offset_y = *next;
    s.mode.v = ScrollMode::Resting{};
    scroll::mode::step(s.mode, K::Driven);
  }
  // 8. Rows the new offset needs are mounted, and the reveal tries again.
  if (driver != nullptr && !commit.virtual_lists.empty() && virtual_window_changed()) {
    el::Tx tx;
    tx.commit_mode = quiet ? 2 : 0;
    commit_virtual_scroll(*driver, tx);
    out.again = true;
  }
  return out;
}

bool RuntimeCore::reveal_mounted(const scroll::requests::Reveal& reveal) const {
  const auto at = rq_reveal_element(*this, reveal.scope, reveal.target);
  if (!at) return false;
  const auto area = rq_area_above(*this, *at, false);
  return area && tree.nodes[*area].path == reveal.scroller;
}

void RuntimeCore::reveal_row(driver::AppDriver* driver, const scroll::reveal::ScrollReveal& reveal,
                             bool forced_instant) {
  const bool instant = forced_instant || reveal.option_b == 0 || reduced_motion || snap;
  const bool quiet = forced_instant || !instant;
  // 1. Attempts, while rows get mounted.
  scroll::reveal::Outcome first = reveal_row_once(driver, reveal.scope, reveal.target, reveal.option_a, true, quiet);
  scroll::reveal::Outcome last = first;
  for (int attempt = 1; attempt < 9 && last.again; ++attempt)
    last = reveal_row_once(driver, reveal.scope, reveal.target, reveal.option_a, false, quiet);
  // 2. The vertical move glides from at most two viewports away.
  if (last.found && !instant) {
    const auto st = scroll.states.find(last.area);
    const double before = first.found ? first.before : last.before;
    if (st != scroll.states.end() && std::fabs(before - st->second.offset_y) > 0.5) {
      ScrollState& s = st->second;
      const double t = s.offset_y, view = last.view;
      s.offset_y = std::clamp(before, t - 2 * view, t + 2 * view);
      const float v = first.gliding ? first.glide_velocity : 0.0f;
      s.mode.v = ScrollMode::Glide{t, rq_capped(v, t, s.offset_y, 0.32f)};
      s.spring.reset();
      scroll::mode::step(s.mode, K::Driven);
      if (driver != nullptr && !commit.virtual_lists.empty() && virtual_window_changed()) {
        el::Tx tx;
        commit_virtual_scroll(*driver, tx);
      }
    }
  }
  // 3. Horizontal: at once, never centred.
  const auto at = rq_reveal_element(*this, reveal.scope, reveal.target);
  if (!at) return;
  const Node& t = tree.nodes[*at];
  std::optional<std::size_t> area;
  for (auto p = t.parent; p; p = tree.nodes[*p].parent) {
    const Node& n = tree.nodes[*p];
    if (reveal.scope && !rq_path_has_key(n.path, *reveal.scope)) break;
    if (rq_on_axis(n, true) && scroll.states.contains(n.id)) {
      area = p;
      break;
    }
  }
  if (!area) return;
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

void RuntimeCore::finish_scroll_requests(el::Tx& tx, bool follow_caret, driver::AppDriver* driver) {
  // 1. Nothing asked: nothing dropped.
  if (tx.ends.empty() && tx.pages.empty() && tx.scrolls.empty() && tx.reveals.empty() && !follow_caret) return;
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  const bool no_animation = tx.commit_mode >= 1 && tx.commit_mode <= 3;

  // 2. Reveals.
  for (const auto& r : std::exchange(tx.reveals, {})) reveal_row(driver, r, no_animation);

  // 3. The states take in the new layout.
  const auto ends = std::exchange(tx.ends, {});
  const auto scrolls = std::exchange(tx.scrolls, {});
  const auto pages = std::exchange(tx.pages, {});
  if (ends.empty() && scrolls.empty() && pages.empty() && !follow_caret) return;
  motion.scroll_time = 0;
  step_scroll_by(0, false);
  const bool animate_ok = !no_animation && !reduced_motion && !snap;
  // Rows a new offset needs are mounted within the pass, so later steps see their extents.
  const auto rewindow = [&] {
    if (driver == nullptr || commit.virtual_lists.empty() || !virtual_window_changed()) return false;
    commit_virtual_scroll(*driver, el::Tx{});
    motion.scroll_time = 0;
    step_scroll_by(0, false);
    return true;
  };

  // 4. The focused input's caret stays in view.
  if (follow_caret) follow_caret_in_view(driver);

  // 6. End requests: jump there, then ride the last two viewports when animated.
  struct EndRecord {
    NodeId area;
    double view;
    double was;
    bool animate;
    bool sticks;
    bool gliding;
    float glide_velocity;
  };
  std::vector<EndRecord> records;
  for (const auto& end : ends) {
    const auto at = live_named(std::nullopt, end.target);
    if (!at || subtree_exiting(*at)) continue;
    std::optional<std::size_t> area =
        rq_on_axis(tree.nodes[*at], false) ? at : rq_area_above(*this, *at, false);
    if (!area) continue;
    const Node& a = tree.nodes[*area];
    ScrollState& s = scroll.states[a.id];
    const auto* g = std::get_if<ScrollMode::Glide>(&s.mode.v);
    records.push_back({a.id, a.rect[3] - a.rect[1], s.offset_y, end.animate != 0, rq_sticks(a), g != nullptr,
                       g != nullptr ? g->velocity : 0.0f});
    s.offset_y = s.max_y;
    // Resting while the rows near the end mount: a pinned list would take them for a live
    // tail and grow them in, so the end would still move after the pass.
    s.mode.v = ScrollMode::Resting{};
  }
  // The end moves as the rows near it mount and are measured.
  for (int pass = 0; pass < 3 && !records.empty() && rewindow(); ++pass)
    for (const EndRecord& r : records)
      if (const auto st = scroll.states.find(r.area); st != scroll.states.end()) st->second.offset_y = st->second.max_y;
  for (const EndRecord& r : records) {
    const auto st = scroll.states.find(r.area);
    if (st == scroll.states.end()) continue;
    ScrollState& s = st->second;
    s.offset_y = s.max_y;
    scroll::mode::step(s.mode, K::Pin);
    if (!r.animate || !animate_ok || s.max_y - r.was <= 0.5) {
      s.land(r.sticks);
      continue;
    }
    s.offset_y = std::max(r.was, s.max_y - 2 * r.view);
    s.mode.v = ScrollMode::Glide{std::nullopt, r.gliding ? r.glide_velocity : 0.0f};
    s.spring.reset();
  }

  // 7. Page requests move by whole pages through keyboard paging's step.
  for (const auto& [key, count] : pages)
    if (const auto at = live(key)) page_to_dyn(*at, input::paging::PageStep{input::paging::StepKind::Pages, count});
  if (!pages.empty()) rewindow();

  // 8. Scroll requests.
  std::vector<scroll::Jump> jumps;
  struct Named {
    std::string target;
    std::size_t jump;
    float margin;
    std::uint8_t align;
  };
  std::vector<Named> named;
  for (const auto& r : scrolls) {
    if (r.align == 1 || r.align == 2) {
      const auto found = anchor_offset(r.target, r.align, r.y.value_or(0.0f));
      if (!found) continue;
      ScrollState& s = scroll.states[tree.nodes[found->first].id];
      named.push_back({r.target, jumps.size(), r.y.value_or(0.0f), r.align});
      jumps.push_back({tree.nodes[found->first].id, false, found->second});
      scroll::mode::step(s.mode, K::Settle);
      continue;
    }
    auto at = live_named(std::nullopt, r.target);
    if (!at)
      if (const auto found = highlight_target(r.target)) at = found->first;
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

  // 9. Jumps at once. Rows the jumps land on are mounted and named targets found again in
  // the new layout: first while a list wants another window, then while one still shows
  // space its rows do not cover.
  scroll.apply_jumps(tree.nodes, jumps, now_clock());
  const auto uncovered = [&] {
    for (auto& [path, list] : commit.virtual_lists) {
      const auto at = tree.index_of_path(path);
      if (!at || subtree_exiting(*at)) continue;
      const auto [to_end, offset] = virtual_list::window::virtual_window_offset(tree, scroll, list);
      if (list.viewport_uncovered(to_end, offset)) return true;
    }
    return false;
  };
  for (int pass = 0; pass < 3 && driver != nullptr && !jumps.empty() && !commit.virtual_lists.empty() &&
                     (pass == 0 ? virtual_window_changed() : uncovered());
       ++pass) {
    commit_virtual_scroll(*driver, el::Tx{});
    motion.scroll_time = 0;
    step_scroll_by(0, false);
    for (const Named& n : named)
      if (const auto found = anchor_offset(n.target, n.align, n.margin)) jumps[n.jump].target = found->second;
    scroll.apply_jumps(tree.nodes, jumps, now_clock());
  }
  // 10. Held reveals end with the served requests.
  if (ends.empty() && pages.empty() && scrolls.empty()) return;
  scroll::requests::Event drop;
  drop.kind = scroll::requests::Event::Kind::DropReveals;
  scroll.requests.step(std::move(drop));
}

void RuntimeCore::follow_caret_in_view(driver::AppDriver* driver) {
  const auto& f = keyboard.focus.focus;
  const auto at = f.focused && f.path ? live(*f.path) : std::nullopt;
  const auto caret = at ? caret_rect(*at) : std::nullopt;
  if (!caret) return;
  bool moved_y = false;
  for (const bool horizontal : {false, true}) {
    const auto area = rq_area_above(*this, *at, horizontal);
    if (!area) continue;
    const Node& a = tree.nodes[*area];
    ScrollState& s = scroll.states[a.id];
    // The caret and the viewport in window points: both already moved by every offset above.
    const auto box = placed(tree.nodes, *area, true);
    const double p = horizontal ? (*caret)[0] - box[0] : (*caret)[1] - box[1];
    const double c = horizontal ? (*caret)[2] : (*caret)[3];
    const double view = horizontal ? box[2] : box[3];
    const double m = std::min<double>(rq_margin(a), std::max(0.5 * (view - c), 0.0));
    const double lo = p - m, hi = p + c + m;
    if (lo <= 0 && hi >= view) continue;
    const double d = lo < 0 ? lo : hi > view ? hi - view : 0;
    if (d == 0) continue;
    if (horizontal) {
      s.offset_x = std::clamp(s.x_reversed != 0 ? s.offset_x - d : s.offset_x + d, 0.0, s.max_x);
      s.x_motion.v = scroll::XMotion::Resting{};
    } else {
      s.offset_y = std::clamp(s.offset_y + d, 0.0, s.max_y);
      s.land(rq_sticks(a));
      moved_y = true;
    }
    scroll::mode::step(s.mode, K::Driven);
  }
  if (moved_y && driver != nullptr && !commit.virtual_lists.empty() && virtual_window_changed()) {
    commit_virtual_scroll(*driver, el::Tx{});
    motion.scroll_time = 0;
    step_scroll_by(0, false);
  }
}

}  // namespace veda::runtime
