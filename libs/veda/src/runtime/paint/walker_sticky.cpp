// Elements drawn away from their place in the walk: anchored beside their anchor, or stuck
// inside their scroll area.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// Step 10: an anchored element is drawn beside its anchor wherever that is drawn this frame.
// Answers false when no anchor resolves: the element is then not drawn at all.
bool Walker::anchored(Visit& v) {
  const types::Node& n = *v.node;
  const el::anchor::Anchor* a = anchor::anchor_of(n);
  if (!a) return true;
  auto& p = core_.paint;
  // Only nodes before the element count; one that is leaving yields to one that is not.
  std::optional<std::size_t> target;
  for (std::size_t j = 0; j < v.index; ++j) {
    if (!nodes_[j].key || *nodes_[j].key != a->key) continue;
    if (!target) target = j;
    if (!core_.subtree_exiting(j)) {
      target = j;
      break;
    }
  }
  std::optional<state::Placement> place;
  std::uint8_t scale_state = 0;
  if (target) {
    const float z = std::max(anchor::inherited_zoom(nodes_, v.index), 0.001f);
    const auto& d = p.drawn[*target];
    state::Placement at{{}, z};
    if (d.x != 0 || d.y != 0 || d.width != 0 || d.height != 0)
      at.anchor = {d.x, d.y, d.x + d.width, d.y + d.height};
    else if (z == 1)
      at.anchor = scroll::sticky::anchored_target(nodes_, core_.scroll.states, *target, core_.viewport[0],
                                                  core_.viewport[1]);
    else
      at.anchor = anchor::zoomed_rect(nodes_, *target, core_.scroll, nodes_[*target].rect, core_.viewport);
    if (const auto up = parent_of(*target)) scale_state = tables_.inherited[*up].scale_state;
    p.placements[n.id] = at;
    place = at;
  } else if (core_.subtree_exiting(v.index)) {
    if (const auto it = p.placements.find(n.id); it != p.placements.end()) place = it->second;
  }
  if (!place) {
    // Keys carry the app's text: quoted, so that they cannot forge a line of their own.
    if (p.reported.emplace(n.path, a->key).second)
      std::fputs(fmt::format("veda: anchored overlay {:?} could not resolve anchor {:?}; suppressed (never drawn at "
                             "origin)\n",
                             n.path, a->key)
                     .c_str(),
                 stderr);
    v.ip.hidden = true;
    v.ip.alpha_a = v.ip.alpha_l = 0;
    return false;
  }
  const auto& shown = v.shown->rect;
  const std::array<float, 4> box{n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
  const std::array<float, 2> drawn_at{shown.x + v.ip.offset[0], shown.y + v.ip.offset[1]};
  const auto t = anchor::anchored_inh_at(*a, place->anchor, scale_state, box, drawn_at, place->zoom, core_.viewport);
  for (int k = 0; k < 2; ++k) {
    v.ip.offset[k] += t.offset[k];
    v.ip.origin[k] += t.offset[k];
  }
  v.ip.zoom = place->zoom;
  if (t.scale != 1) {
    v.anchor_zoom = t.scale;
    v.anchor_pivot = t.pivot;
  }
  return true;
}

const el::sticky::Sticky* Walker::sticky_of(const types::Node& n) {
  if (!n.cold.present() || !n.cold->rare.sticky) return nullptr;
  const auto& s = *n.cold->rare.sticky;
  return s.edge == 255 ? nullptr : &s;
}

// The node's box as the walk will place it, before its own scale: shown, less its animated
// offset, with the offsets handed down. Points: left, top, right, bottom.
Rect4 Walker::shown_box(const types::Node& n, const dovu_diradi::scene::Presented& shown, const InheritedPaint& ip,
                      std::size_t i) const {
  Rect4 r{shown.rect.x + ip.offset[0], shown.rect.y + ip.offset[1], 0, 0};
  if (const auto moved = core_.scene.get_vec2(n.id, 2)) {
    r[0] -= moved->x;
    r[1] -= moved->y;
  }
  const float extent = tables_.row_extent[i];
  r[2] = r[0] + shown.rect.width;
  r[3] = r[1] + (extent >= 0 ? extent : shown.rect.height);
  return r;
}

// A node's sticky settings: the scroll tables' entry for its path, else its own.
const el::sticky::Sticky* Walker::sticky_spec(const types::Node& n) const {
  if (const auto& list = core_.scroll.sticky; !list.empty())
    if (const auto* s = core_.scroll.sticky_by_path(n.path)) return s->edge == 255 ? nullptr : s;
  return sticky_of(n);
}

Walker::StickyEdges Walker::sticky_edges(std::size_t parent, const scroll::StickySpan& span) const {
  StickyEdges e;
  const auto& area = core_.paint.drawn[span.area];
  const auto& pad = nodes_[span.area].padding;
  e.top = area.y + pad[1];
  e.bottom = area.y + area.height - pad[3];
  e.left = area.x + pad[0];
  if (span.area != parent) {
    const auto& pn = nodes_[parent];
    const auto& pd = core_.paint.drawn[parent];
    e.block_top = pd.y + (span.lower - pn.rect[1]);
    e.block_bottom = pd.y + (span.upper - pn.rect[1]);
    e.block_right = pd.x + (span.frame.right - pn.rect[0]);
  }
  return e;
}

// How far a top-sticky box with top `t` and height `h` sticks: down to the area's edge, never
// past the bottom of its block; 0 when unbounded.
float Walker::stuck_down(const StickyEdges& e, float inset, float t, float h) {
  const float amount = std::max(std::min(e.top + inset - t, e.block_bottom - (t + h)), 0.0f);
  return std::isfinite(amount) ? amount : 0.0f;
}

// Step 11: a sticky element is moved by how far it sticks inside its scroll area, never out
// of the block that contains it.
void Walker::stick(Visit& v) {
  const types::Node& n = *v.node;
  const auto* spec = sticky_spec(n);
  const auto parent = parent_of(v.index);
  if (!spec || !core_.paint.track_scroll_frames || !parent) return;
  const bool horizontal = spec->edge == 2;
  const scroll::StickySpan span = core_.sticky_frame_of(v.index, horizontal);
  if (!span.found || span.area >= v.index) return;
  InheritedPaint& ip = v.ip;
  const auto& area_node = nodes_[span.area];
  const StickyEdges edges = sticky_edges(*parent, span);
  const float top = edges.top;
  const Rect4 b = shown_box(n, *v.shown, ip, v.index);
  const float inset = spec->far_edge ? spec->inset - (b[3] - b[1]) : spec->inset;
  float amount = 0;
  if (spec->edge == 0) amount = stuck_down(edges, inset, b[1], b[3] - b[1]);
  else if (spec->edge == 1) amount = std::min(std::max(edges.bottom - inset - b[3], edges.block_top - b[1]), 0.0f);
  else amount = std::max(std::min(edges.left + inset - b[0], edges.block_right - b[2]), 0.0f);
  if (!std::isfinite(amount)) amount = 0;
  tables_.stuck[v.index] = amount;
  tables_.rows_written = true;
  // The next top-sticky sibling pushes a header out as it arrives under it.
  if (spec->edge == 0 && spec->pushed) {
    for (std::size_t j = tables_.ends[v.index]; j < nodes_.size() && is_ancestor(*parent, j); j = tables_.ends[j]) {
      const auto* next = sticky_spec(nodes_[j]);
      if (!next || next->edge != 0) continue;
      const auto* shown = core_.scene.presented_ref(nodes_[j].id);
      if (!shown) continue;
      const float next_top = shown_box(nodes_[j], *shown, ip, j)[1];
      const float extent = std::max(b[3] - b[1], 0.001f);
      const float f = (next_top - (top + inset)) / extent;
      v.push = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
      break;
    }
  }
  const int axis = horizontal ? 0 : 1;
  ip.origin[axis] += amount;
  ip.offset[axis] += amount;
  // Stuck at the area's faded edge, it fades as the area's content does there.
  if (area_node.cold.present() && area_node.cold->rare.scroll_edges.fade_width > 0) {
    const std::size_t edge = spec->edge == 0 ? 1 : spec->edge == 1 ? 3 : 0;
    const auto [width, at] = core_.sticky_fade(*parent, span.area, edge, true);
    ip.fades[edge] = width;
    ip.fade_edges[edge] = at;
  }
}

}  // namespace veda::runtime::paint::walker
