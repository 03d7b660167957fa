// How a node maps its children in the walk: growth clips, scroll offsets, zoom, and the fade
// under top-sticky headers.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// Step 19: a growing row shows its content only down to the extent it has grown to, with a
// feather at that edge.
void Walker::growth_clip(Visit& v) {
  const float g = tables_.growth[v.index];
  if (!(g >= 0)) return;
  InheritedPaint& ip = v.ip;
  const float extent = tables_.row_extent[v.index];
  const float bottom = v.placed[1] + (extent >= 0 ? extent * v.pixel_scale : v.placed[3]);
  ip.clip[3] = std::min(ip.clip[3], bottom);
  const float width = motion::growth_runs::growth_feather(g, v.pixel_scale, false);
  if (width > 0) {
    const Rect4 edges{ip.fade_edges[0], ip.fade_edges[1], ip.fade_edges[2], bottom};
    soft_edges::inherit_fade(ip.fades, ip.fade_edges, edges, {0, 0, 0, width});
  }
}

// Step 19: a scroll area draws its content at its offset on whole device pixels. A settling
// glide that turns back by less than 1/64 px keeps the offset it drew, so that it does not
// flip between two pixels as it comes to rest.
void Walker::scroll_content(Visit& v) {
  const types::Node& n = *v.node;
  if (!n.cold.present() || !n.cold->rare.scroll_mode || *n.cold->rare.scroll_mode == 2) return;
  auto& states = core_.scroll.states;
  const auto it = states.find(n.id);
  if (it == states.end()) return;
  scroll::ScrollState& st = it->second;
  auto& d = st.drawn;
  const float s = std::max(core_.scale, 1e-3f);
  const auto pixels = [&](double raw) { return pixel_snap::round_away(static_cast<float>(raw * s)) / s; };
  const std::uint8_t axes = n.cold->rare.scroll_flags;  // 0 vertical, 1 horizontal, 2 both
  InheritedPaint& ip = v.ip;
  const double bottom = static_cast<double>(v.shown->rect.y) + v.shown->rect.height;
  const auto stuck = axes != 1 ? core_.stuck_offset(v.index, bottom) : std::nullopt;
  // Content fades out toward the edges it scrolls past.
  if (n.cold->rare.scroll_edges.fade_width > 0) {
    const auto f = core_.scroll.edge_fade(n, {0, 0, 0, 0}, edges_of(v.placed), stuck, s * ip.scale);
    soft_edges::inherit_fade(ip.fades, ip.fade_edges, f.edges, f.widths);
  }
  if (axes != 1) {
    const double p = stuck.value_or(st.offset_y);
    bool at_end = false;
    if (const auto content = core_.scroll_content(v.index))
      if (const auto lag = core_.stuck_lag(v.index, *content, bottom))
        at_end = std::fabs(p - (core_.scroll_overflow(v.index).first + *lag)) < 0.5;
    const float raw = static_cast<float>(p);
    float o = pixels(raw);
    const bool glide = st.mode.tag() == 3;
    bool held = false;
    if (glide && (d.mode == 2 || (d.mode == 1 && d.settling))) {
      // Where the glide comes to rest: a hold never keeps the area from it.
      const auto* g = std::get_if<scroll::ScrollMode::Glide>(&st.mode.v);
      const float rest = pixels(g && g->target ? *g->target : st.offset_y);
      const int sign = o > d.y ? 1 : o < d.y ? -1 : 0;
      held = o != rest && sign != 0 && sign == -d.direction && std::fabs(raw - d.raw_y) * s < 1.0f / 64;
    }
    if (held) {
      o = d.y;
    } else if (o != d.y || d.mode == 0) {
      d.direction = static_cast<std::int8_t>(d.mode == 0 ? 0 : o > d.y ? 1 : -1);
      d.settling = glide;
    }
    d.mode = held ? 2 : 1;
    d.y = o;
    d.raw_y = raw;
    d.at_end = at_end;
    ip.origin[1] -= o;
    ip.offset[1] -= o;
    v.content_shift[1] = -o;
  }
  if (axes != 0) {
    const double h = n.rtl ? -st.offset_x : st.offset_x;
    const float o = pixels(h);
    d.x = o;
    ip.origin[0] -= o;
    ip.offset[0] -= o;
    v.content_shift[0] = -o;
  }
}

// Step 19: a scaled node's children take its scale in their mapping; the shift keeps them
// scaled about its pivot rather than about the window's origin. Below 0.0001 nothing of them
// shows, and they are scaled as the parent's mapping is.
void Walker::zoom_children(Visit& v, const InheritedPaint& parent_ip) {
  if (v.own_unit) return;
  const float o = v.own_scale;
  const auto& sh = parent_ip.shift;
  const auto& pivot = v.scale_origin;
  const bool about_pivot = o > 0.0001f;
  for (int k = 0; k < 2; ++k) v.ip.shift[k] = sh[k] * o + (about_pivot ? pivot[k] * (1 - o) : 0.0f);
}

// Step 19: the content a node holds under the top-sticky header it starts with is cut at
// the header's bottom and fades in below it, instead of being drawn over the header. The
// header itself is drawn under the clip the node had (see `visit`).
void Walker::fade_below_headers(Visit& v) {
  if (!core_.paint.track_scroll_frames) return;
  const std::size_t i = v.index, h = i + 1;
  if (h >= nodes_.size() || nodes_[h].parent != i) return;
  const types::Node& header = nodes_[h];
  const auto* spec = sticky_spec(header);
  if (!spec || spec->edge != 0 || !spec->fade_below) return;
  const scroll::StickySpan span = core_.sticky_frame_of(h, false);
  if (!span.found || span.area > i) return;
  const auto& area = nodes_[span.area];
  if (!area.cold.present() || !(area.cold->rare.scroll_edges.fade_width > 0)) return;
  const auto* shown = core_.scene.presented_ref(header.id);
  if (!shown) return;
  InheritedPaint& ip = v.ip;
  const StickyEdges edges = sticky_edges(i, span);
  // The header as its own visit will place it, less its stuck amount d.
  const Rect4 b = shown_box(header, *shown, ip, h);
  const float row = tables_.row_offset[h];
  const float t = b[1] + row, hh = b[3] - b[1];
  const float inset = spec->far_edge ? spec->inset - hh : spec->inset;
  const float d = stuck_down(edges, inset, t, hh);
  if (!(d > 0)) return;
  const auto& box = core_.paint.drawn[i];
  if (box.y + box.height - (edges.top + inset) < hh) return;  // its block is leaving
  const scroll::edge::Settings ramp = scroll::edge::settings_of(area.cold->rare.scroll_edges).own;
  const float s = core_.scale;
  const float k = s * ip.scale;
  const scroll::edge::Ramp r = scroll::edge::edge_ramp(ramp, ramp.length * k, d, k);
  if (r.code == 0) return;
  // The stuck header's bottom, device pixels, mapped as the children are.
  const auto map_y = [&](float y) { return (y * ip.scale + ip.shift[1]) * s; };
  float e = map_y(t + d + hh);
  const bool moving = ip.scale_state != 0 || core_.scene.rest_at(v.slot).has_value() ||
                      core_.scene.get_vec2(header.id, 2).has_value();
  const bool scaled = std::fabs(ip.scale - 1) > UNIT_SCALE;
  if (!moving && !scaled && !ip.snap_off) {
    // At rest it lies on the pixel the header's own box is snapped to.
    const auto map_x = [&](float x) { return (x * ip.scale + ip.shift[0]) * s; };
    const pixel_snap::Edges stuck{q64(map_x(b[0])), q64(map_y(t + d)), q64(map_x(b[2])), q64(e)};
    const pixel_snap::Point origin{ip.origin[0] * s, (ip.origin[1] + row + d) * s};
    e = pixel_snap::snap(stuck, {}, origin, ip.snap.payload ? &*ip.snap.payload : nullptr).drawn[3];
  }
  core_.paint.fade_edges.push_back({i, ip.clip[1], ip.fades[1], ip.fade_edges[1]});
  ip.clip[1] = std::max(ip.clip[1], e);
  ip.fades[1] = r.code;
  ip.fade_edges[1] = e - scroll::edge::width_of(r.code) * r.shift;
}

}  // namespace veda::runtime::paint::walker
