// Sticky shifts, the shown box of a node, the stuck header above a kept element and how far
// stuck headers cover the top of a viewport.
#include <veda/runtime/scroll/sticky.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/el/visual.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::scroll::sticky {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

const el::sticky::Sticky* st_settings(const types::Node& n) {
  if (!n.cold.present() || !n.cold->rare.sticky) return nullptr;
  const el::sticky::Sticky& s = *n.cold->rare.sticky;
  return s.edge == 255 ? nullptr : &s;
}

bool st_scrolls(const types::Node& n, const States& states, bool horizontal) {
  if (!n.cold.present() || !n.cold->rare.scroll_mode || *n.cold->rare.scroll_mode == 2) return false;
  const std::uint8_t axes = n.cold->rare.scroll_flags;  // 0 vertical, 1 horizontal, 2 both
  if (horizontal ? axes == 0 : axes == 1) return false;
  return states.contains(n.id);
}

double st_offset(const types::Node& n, const States& states, bool horizontal) {
  const auto it = states.find(n.id);
  if (it == states.end()) return 0;
  if (!horizontal) return it->second.offset_y;
  return it->second.x_reversed != 0 ? -it->second.offset_x : it->second.offset_x;
}

// The nearest area scrolling on the axis at or above `from`, and the offsets summed on the way.
std::optional<std::pair<std::size_t, float>> st_area(const std::vector<types::Node>& nodes, const States& states,
                                                     std::size_t from, bool horizontal) {
  double sum = 0;
  for (std::optional<std::size_t> p = from; p; p = nodes[*p].parent) {
    sum += st_offset(nodes[*p], states, horizontal);
    if (st_scrolls(nodes[*p], states, horizontal)) return std::pair{*p, static_cast<float>(sum)};
  }
  return std::nullopt;
}

}  // namespace

std::array<float, 2> shift_of(const std::vector<types::Node>& nodes, const States& states, std::size_t i) {
  const types::Node& n = nodes[i];
  const el::sticky::Sticky* s = st_settings(n);
  if (s == nullptr || !n.parent) return {0, 0};
  const std::size_t parent = *n.parent;
  const types::Node& pn = nodes[parent];
  const bool horizontal = s->edge == 2;
  const auto found = st_area(nodes, states, parent, horizontal);
  if (!found) return {0, 0};
  const auto [area, f] = found.value();
  const types::Node& a = nodes[area];
  const bool own = area == parent;  // the area itself bounds nothing
  if (horizontal) {
    const float g = own ? INF : pn.rect[2] - a.rect[0] - f - pn.padding[2];
    const float u = std::max(std::min(s->inset + f - (n.rect[0] - a.rect[0]), g - (n.rect[2] - a.rect[0] - f)), 0.0f);
    return {std::isfinite(u) ? u : 0.0f, 0};
  }
  const float top = n.rect[1] - a.rect[1] - f, bottom = n.rect[3] - a.rect[1] - f;
  const float upper = own ? INF : pn.rect[3] - a.rect[1] - f - pn.padding[3];
  const float lower = own ? -INF : pn.padding[1] + (pn.rect[1] - a.rect[1] - f);
  const float inset = s->far_edge ? s->inset - (bottom - top) : s->inset;
  float u = 0;
  if (s->edge == 0)
    u = std::max(std::min(inset - top, upper - bottom), 0.0f);
  else
    u = std::min(std::max(a.rect[3] - a.rect[1] - inset - bottom, lower - top), 0.0f);
  return {0, std::isfinite(u) ? u : 0.0f};
}

Box anchored_target(const std::vector<types::Node>& nodes, const States& states, std::size_t i, float viewport_width,
                    float viewport_height) {
  Box box = nodes[i].rect;
  // 1. Scroll offsets of the areas above, up to an anchored floating element.
  std::optional<std::size_t> stop;
  for (auto p = nodes[i].parent; p; p = nodes[*p].parent) {
    const float dx = static_cast<float>(st_offset(nodes[*p], states, true));
    const float dy = static_cast<float>(st_offset(nodes[*p], states, false));
    box[0] -= dx;
    box[2] -= dx;
    box[1] -= dy;
    box[3] -= dy;
    if (anchor::anchor_of(nodes[*p]) != nullptr) {
      stop = p;
      break;
    }
  }
  // 2. The shifts of the node and its sticky ancestors below the stop.
  float sx = 0, sy = 0;
  for (std::optional<std::size_t> k = i; k && k != stop; k = nodes[*k].parent) {
    const auto [ux, uy] = shift_of(nodes, states, *k);
    sx += ux;
    sy += uy;
  }
  box[0] += sx;
  box[2] += sx;
  box[1] += sy;
  box[3] += sy;
  // 3. Inside a floating element: where it is placed against its anchor's shown box.
  std::optional<std::size_t> k = i;
  while (k && anchor::anchor_of(nodes[*k]) == nullptr) k = nodes[*k].parent;
  if (k && nodes[*k].parent) {
    const el::anchor::Anchor& a = *anchor::anchor_of(nodes[*k]);
    if (const auto target = anchor::find_target(nodes, *k, a.key)) {
      const Box t = anchored_target(nodes, states, *target, viewport_width, viewport_height);
      const types::Node& f = nodes[*k];
      const auto at = anchor::anchor_position(a, t, f.rect[2] - f.rect[0], f.rect[3] - f.rect[1], viewport_width,
                                              viewport_height);
      const float dx = at[0] - f.rect[0], dy = at[1] - f.rect[1];
      box[0] += dx;
      box[2] += dx;
      box[1] += dy;
      box[3] += dy;
    }
  }
  return box;
}

}  // namespace veda::runtime::scroll::sticky

namespace veda::runtime {
namespace {

bool st_horizontal_sticky(const Node& n) {
  return n.cold.present() && n.cold->rare.sticky && n.cold->rare.sticky->edge == 2;
}

bool st_top_sticky(const Node& n) {
  return n.cold.present() && n.cold->rare.sticky && n.cold->rare.sticky->edge == 0;
}

// The nearest vertical scroll area above node `i`, from its parent.
std::optional<std::size_t> st_vertical_above(const RuntimeCore& core, std::size_t i) {
  const auto& nodes = core.tree.nodes;
  for (auto p = nodes[i].parent; p; p = nodes[*p].parent) {
    const Node& a = nodes[*p];
    if (a.cold.present() && a.cold->rare.scroll_mode && *a.cold->rare.scroll_mode != 2 &&
        a.cold->rare.scroll_flags != 1 && core.scroll.states.contains(a.id))
      return p;
  }
  return std::nullopt;
}

}  // namespace

namespace scroll {

std::optional<std::size_t> ScrollTables::stuck_header(const std::vector<types::Node>& nodes, bool enabled,
                                                      std::size_t element, std::size_t area) const {
  if (!enabled || stick_shift.size() != nodes.size()) return std::nullopt;
  for (std::optional<std::size_t> k = element; k && *k != area; k = nodes[*k].parent) {
    if (!(stick_shift[*k] > 0)) continue;
    const types::Node& n = nodes[*k];
    const bool recorded = std::any_of(requests.keeps.begin(), requests.keeps.end(),
                                      [&](const requests::Keep& keep) { return keep.header == n.path; });
    if (recorded || st_top_sticky(n)) return k;
  }
  return std::nullopt;
}

}  // namespace scroll

namespace {

// What a node clips its children with: its radius, or -1 when it does not clip.
float st_clip_of(const Node& n) {
  const bool scrolls = n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
  const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr;
  if (!scrolls && !(vc && (vc->clip_radius || vc->clip_corners))) return -1;
  return vc && vc->clip_radius ? std::max(*vc->clip_radius, 0.0f) : 0.0f;
}

bool st_is_scroll_area(const Node& n, const scroll::sticky::States& states, bool horizontal) {
  if (!n.cold.present() || !n.cold->rare.scroll_mode || *n.cold->rare.scroll_mode == 2) return false;
  const std::uint8_t axes = n.cold->rare.scroll_flags;
  if (horizontal ? axes == 0 : axes == 1) return false;
  return states.contains(n.id);
}

constexpr float NO_FADE = 1000000.0f;

scroll::edge::EdgeFade st_no_fade() { return {{0, 0, 0, 0}, {-NO_FADE, -NO_FADE, NO_FADE, NO_FADE}}; }

// A node's record as a containing block.
void st_frame_of(const Node& n, scroll::StickyFrame& f) {
  f.id = static_cast<std::uint32_t>(n.id);
  f.lower = n.rect[1] + n.padding[1];
  f.upper = n.rect[3] - n.padding[3];
  f.left = n.rect[0] + n.padding[0];
  f.right = n.rect[2] - n.padding[2];
  f.clip = st_clip_of(n);
}

}  // namespace

void RuntimeCore::fill_sticky_lists() {
  const auto& nodes = tree.nodes;
  const std::size_t count = nodes.size();
  scroll.stick_shift.assign(count, 0.0f);
  scroll.sticky_frame.resize(count);
  scroll::StickyFrame* const frames = scroll.sticky_frame.data();
  const Node* const node = nodes.data();
  bool none_sticks = true;
  for (std::size_t i = 0; i < count; ++i) {
    const Node& n = node[i];
    st_frame_of(n, frames[i]);
    if (!n.cold.present() || !n.cold->rare.sticky || n.cold->rare.sticky->edge == 255) continue;
    none_sticks = false;
    const auto [x, y] = scroll::sticky::shift_of(nodes, scroll.states, i);
    scroll.stick_shift[i] = n.cold->rare.sticky->edge == 2 ? x : y;
  }
  scroll.none_sticks = none_sticks;
  scroll.sticky_commits = commit.commits;
  scroll.sticky_generation = tree.generation;
}

bool RuntimeCore::fill_sticky_lists_by_list() {
  // Nodes the list does not name kept their id, box and clip at their index; with no node
  // sticking before or after, no shift is owed either.
  const auto& changed = commit.changed;
  const auto& nodes = tree.nodes;
  const std::size_t count = nodes.size();
  const auto& facts = tree_facts;
  if (!changed.trusted || changed.from_commits != scroll.sticky_commits ||
      changed.from_generation != scroll.sticky_generation || changed.to_commits != commit.commits ||
      changed.to_generation != tree.generation || !scroll.none_sticks || scroll.sticky_frame.size() != count ||
      scroll.stick_shift.size() != count || facts.tally_commits != commit.commits ||
      facts.tally_generation != tree.generation || facts.tally_size != count ||
      commit::prune::tallied(facts, commit::prune::share::STICKY))
    return false;
  if (std::any_of(changed.nodes.begin(), changed.nodes.end(), [&](std::uint32_t i) { return i >= count; }))
    return false;
  for (const std::uint32_t i : changed.nodes) st_frame_of(nodes[i], scroll.sticky_frame[i]);
  scroll.sticky_commits = commit.commits;
  scroll.sticky_generation = tree.generation;
#ifndef NDEBUG
  // Every record as a full fill would write it, asked without allocating: a commit's apply
  // allocates nothing for a steady tree.
  for (std::size_t i = 0; i < count; ++i) {
    scroll::StickyFrame f;
    st_frame_of(nodes[i], f);
    const bool sticks = nodes[i].cold.present() && nodes[i].cold->rare.sticky && nodes[i].cold->rare.sticky->edge != 255;
    if (!(f == scroll.sticky_frame[i]) || scroll.stick_shift[i] != 0 || sticks)
      base::panic("sticky lists: a node the changed list missed has another record");
  }
#endif
  return true;
}

scroll::StickySpan RuntimeCore::sticky_frame_of(std::size_t node, bool horizontal) const {
  scroll::StickySpan out;
  const auto& nodes = tree.nodes;
  const auto& frames = scroll.sticky_frame;
  if (node >= nodes.size() || !nodes[node].parent || frames.size() != nodes.size()) return out;
  const std::size_t parent = *nodes[node].parent;
  out.frame = frames[parent];
  out.lower = out.frame.lower;
  out.upper = out.frame.upper;
  if (horizontal) {
    for (std::optional<std::size_t> p = parent; p; p = nodes[*p].parent)
      if (st_is_scroll_area(nodes[*p], scroll.states, true)) {
        out.found = true;
        out.area = *p;
        break;
      }
    return out;
  }
  std::optional<std::size_t> stop;
  for (std::optional<std::size_t> p = parent; p; p = nodes[*p].parent) {
    if (st_is_scroll_area(nodes[*p], scroll.states, false)) {
      stop = p;
      break;
    }
    if (frames[*p].clip >= 0) {
      out.lower = std::max(out.lower, frames[*p].lower);
      out.upper = std::min(out.upper, frames[*p].upper);
    }
  }
  if (stop) {
    out.found = true;
    out.area = *stop;
  }
  // A kept element's stuck header may ride above its block, down to its clipping ancestor's
  // content bottom less what lies below the parent's.
  const auto& keeps = scroll.requests.keeps;
  const bool header = std::any_of(keeps.begin(), keeps.end(),
                                  [&](const scroll::requests::Keep& k) { return k.header == nodes[node].path; });
  if (header) {
    std::size_t c = parent;
    for (std::optional<std::size_t> p = parent; p && p != stop; p = nodes[*p].parent)
      if (frames[*p].clip >= 0) {
        c = *p;
        break;
      }
    const Node& cn = nodes[c];
    const Node& pn = nodes[parent];
    out.lower = -INFINITY;
    out.upper = frames[c].upper - ((cn.rect[3] - cn.padding[3]) - (pn.rect[3] - pn.padding[3]));
  }
  return out;
}

std::pair<float, float> RuntimeCore::sticky_fade(std::size_t node, std::size_t ancestor, std::size_t edge,
                                                 bool sticky) const {
  const auto& nodes = tree.nodes;
  const std::size_t side = std::min<std::size_t>(edge, 3);
  const float none = side < 2 ? -NO_FADE : NO_FADE;
  if (node >= nodes.size() || ancestor >= nodes.size()) return {0, none};
  // The nodes from below the ancestor down to the node.
  std::vector<std::size_t> chain;
  std::optional<std::size_t> k = node;
  for (; k && *k != ancestor; k = nodes[*k].parent) chain.push_back(*k);
  if (!k) return {0, none};
  const auto own = [&](std::size_t i) {
    const Node& n = nodes[i];
    if (!st_is_scroll_area(n, scroll.states, false) && !st_is_scroll_area(n, scroll.states, true)) return st_no_fade();
    const float s = scale * std::max(n.zoom, 0.0001f);
    const std::array<float, 4> rect{n.rect[0] * scale, n.rect[1] * scale, n.rect[2] * scale, n.rect[3] * scale};
    scroll::edge::EdgeFade f = scroll.edge_fade(n, {0, 0, 0, 0}, rect, std::nullopt, s);
    if (f.widths == std::array<float, 4>{}) return st_no_fade();
    const scroll::edge::EdgeFade none = st_no_fade();
    for (std::size_t e = 0; e < 4; ++e)
      if (f.widths[e] == 0) f.edges[e] = none.edges[e];
    return f;
  };
  scroll::edge::EdgeFade at = own(ancestor);
  if (sticky && at.widths[side] == 0) return {0, none};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const scroll::edge::EdgeFade mine = own(*it);
    if (mine.widths == std::array<float, 4>{}) continue;
    paint::soft_edges::inherit_fade(at.widths, at.edges, mine.edges, mine.widths);
  }
  return {at.widths[side], at.edges[side]};
}

std::optional<float> RuntimeCore::stuck_cover(std::string_view area, std::string_view target) const {
  const auto& nodes = tree.nodes;
  const auto& shift = scroll.stick_shift;
  if (shift.size() != nodes.size()) return 0.0f;
  const auto a = tree.index_of_path(area);
  if (!a) return 0.0f;
  const auto shown = [&](std::size_t i) {
    return scroll::sticky::anchored_target(nodes, scroll.states, i, viewport[0], viewport[1]);
  };
  const auto box = shown(*a);
  const float top = box[1], height = box[3] - box[1];
  // A target inside a stuck header: none while it is in view, else that header is no cover.
  std::optional<std::size_t> own;
  if (const auto t = live_named(std::nullopt, target)) {
    for (std::optional<std::size_t> k = t; k && *k != *a; k = nodes[*k].parent) {
      if (shift[*k] == 0 || st_horizontal_sticky(nodes[*k])) continue;
      const auto tb = shown(*t);
      if (tb[1] >= top - 0.5f && tb[3] <= top + height + 0.5f) return std::nullopt;
      own = k;
      break;
    }
  }
  float cover = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!(shift[i] > 0) || i == own || !nodes[i].parent || st_horizontal_sticky(nodes[i])) continue;
    if (st_vertical_above(*this, i) != a) continue;
    cover = std::max(cover, shown(i)[3] - top);
  }
  return cover;
}

}  // namespace veda::runtime
