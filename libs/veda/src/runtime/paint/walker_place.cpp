// A node's opacity, scale and placement in the walk: the snapped box, culling, cached-layer
// candidates and the liveness of its loops.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// Step 14: opacity, hover and press amounts, scale and grouping.
void Walker::opacity_and_scale(Visit& v) {
  const types::Node& n = *v.node;
  const auto* vc = cold_of(n);
  InheritedPaint& ip = v.ip;
  // 1. A flying node follows the content offset that moves under its flight.
  if (!core_.motion.launches.list.empty()) {
    const auto fix = core_.motion.launches.offset_fix(core_.scene, n.id, {ip.offset[0], ip.offset[1]},
                                                      core_.commit.store_generation);
    ip.offset[0] += fix.x;
    ip.offset[1] += fix.y;
  }
  float a = v.shown->opacity;
  float hover_full_alpha = a;
  if (vc && vc->group_opacity) {
    auto [rest, hover] = *vc->group_opacity;
    if (const auto live = v.tracks.number(walk::prop::GROUP_REST)) rest = *live;
    float h = ip.hover;
    const auto focused = walk::focused_path(core_);
    if (walk::focus_shown(core_) && focused && walk::on_path(n.path, *focused)) h = 1;
    hover_full_alpha = a * hover;
    a *= rest + h * (hover - rest);
  }
  if (walk::hover_group(n)) ip.hover = clamp01(v.tracks.number(walk::prop::HOVER).value_or(0));
  if (walk::press_group(n)) {
    ip.press = clamp01(v.tracks.number(walk::prop::PRESS).value_or(0));
    ip.press_present = true;
  }
  v.opacity_bare = clamp01(a * ip.alpha_a);
  // 5. Loops: the opacity loops scale the alpha, a sequence its scale too.
  const auto& loops = core_.motion.loops;
  float loop_scale = 1;
  if (!loops.empty())
    if (const auto it = loops.find(n.id); it != loops.end()) {
      v.loop = &it->second;
      v.loop_time = core_.scene.store().node_time(n.id);
      if (loop_fades(v.loop->spec)) {
        const float k = v.loop->sample_at(core_.reduced_motion, v.loop_time);
        a *= k;
        hover_full_alpha *= k;
      }
      if (loop_sequence(v.loop->spec))
        if (const auto pose = v.loop->pose(core_.reduced_motion, v.loop_time)) loop_scale = pose->level;
    }
  v.opacity = clamp01(a * ip.alpha_a);
  v.hover_full = clamp01(hover_full_alpha * ip.alpha_b);
  v.layer_alpha = a * (vc ? vc->layer_opacity : 1.0f);
  // 8. The node's own scale: its press scale, its scene scale, the element's scale (its
  // track while one animates it) and its sequence's; the accumulated scale takes the
  // parent's in.
  float press = 1;
  if (n.handlers && n.handlers->press_scale) press = v.tracks.number(walk::prop::PRESS_SCALE).value_or(1);
  float element = n.zoom;
  if (n.zoom_animated)
    if (const auto live = v.tracks.number(walk::prop::SCALE)) element = *live;
  v.own_scale = press * v.shown->scale.x * element * loop_scale * v.anchor_zoom;
  if (!(v.own_scale >= 0) || !std::isfinite(v.own_scale)) v.own_scale = 0;  // NaN draws nothing
  v.own_unit = std::fabs(v.own_scale - 1) <= UNIT_SCALE;
  if (!v.own_unit) ip.scale *= v.own_scale;
  tables_.scale[v.index] = ip.scale;
  scale_state(v);
  v.pixel_scale = core_.scale * ip.scale;
  v.blur = std::max((vc && vc->blur_kind != 2 ? vc->blur : 0.0f) + v.shown->blur, 0.0f);
  ip.blur_reach += 3 * core_.scale * v.blur * ip.scale;
  // Grouping: a translucent node whose parts would otherwise blend twice.
  const auto parent = parent_of(v.index);
  const bool next_is_child = v.index + 1 < nodes_.size() && nodes_[v.index + 1].parent == v.index;
  const bool marked = tables_.translucent[v.index] != 0 || (parent && tables_.translucent[*parent] != 0);
  const bool partly = v.layer_alpha > NOTHING_OPACITY && v.layer_alpha < 1;
  v.layered = v.opacity > NOTHING_OPACITY &&
              (marked || v.blur > 0 ||
               (partly && (next_is_child ||
                           (vc && vc->layer_opacity < 1 && paint::helpers::own_paints(n) > 1))));
}

// Recent scale changes, and whether the node's scale is moving (2) or an ancestor's is (1).
void Walker::scale_state(Visit& v) {
  auto& p = core_.paint;
  const float own = v.own_scale;
  const bool unit = v.own_unit;
  bool recent = false;
  if (!unit || (!p.scale_changes.empty() && p.scale_changes.contains(v.node->id))) {
    constexpr double never = -std::numeric_limits<double>::infinity();
    const auto [it, fresh] = p.scale_changes.try_emplace(v.node->id, state::PaintState::ScaleChange{0, own, never});
    auto& e = it->second;
    if (!fresh && p.settle_scales) e = {0, own, never};
    else if (!fresh && std::fabs(own - e.scale) > UNIT_SCALE) e = {1, own, core_.clock};
    recent = core_.clock - e.at < SCALE_SETTLE;
    if (recent) p.scale_changed_lately = true;
  }
  std::uint8_t& st = v.ip.scale_state;
  st = st != 0 ? 1 : 0;  // what the parent's state makes of the node's
  const bool sequence_runs =
      v.loop && loop_sequence(v.loop->spec) && !core_.reduced_motion && v.loop->active(v.loop_time);
  if (recent || sequence_runs || v.tracks.animating(walk::prop::SCALE) ||
      (v.node->handlers && v.node->handlers->press_scale && v.tracks.animating(walk::prop::PRESS_SCALE)))
    st = 2;
}

// Step 15, placement: the snapped box, turn, drawn bounds and culling.
bool Walker::place(Visit& v, const InheritedPaint& parent_ip) {
  const types::Node& n = *v.node;
  InheritedPaint& ip = v.ip;
  const float s = core_.scale;
  const auto& shown = *v.shown;
  // The scene's box with the walk's offsets, through the ancestors' scales.
  const float k = parent_ip.scale;
  const auto& sh = parent_ip.shift;
  const auto map_x = [&](float x) { return (x + ip.offset[0]) * k + sh[0]; };
  const auto map_y = [&](float y) { return (y + ip.offset[1]) * k + sh[1]; };
  Rect4 r{map_x(shown.rect.x), map_y(shown.rect.y), map_x(shown.rect.x + shown.rect.width),
          map_y(shown.rect.y + shown.rect.height)};
  // 2. A box within 1/32 px of its content's whole-point size takes that size exactly.
  if (n.content[0] > 0) r[2] = build::snap_to_content(r[0], r[2], n.content[0] * k, s);
  if (n.content[1] > 0) r[3] = build::snap_to_content(r[1], r[3], n.content[1] * k, s);
  // 3. A landed flight's content covers the box it arrived in.
  if (v.flying && k > 0 && !core_.scene.travelling(n.id)) {
    const auto* vc = cold_of(n);
    v.fit = build::content_fit({(r[2] - r[0]) / k, (r[3] - r[1]) / k}, n.content, vc && vc->keep_natural);
  }
  // 4. The node's own scale about its pivot, or about its own origin fractions.
  const Rect4 unscaled = r;
  std::array<float, 2> pivot{map_x(shown.pivot.x), map_y(shown.pivot.y)};
  if (const auto* vc = cold_of(n); vc && vc->zoom_origin)
    pivot = {r[0] + (*vc->zoom_origin)[0] * (r[2] - r[0]), r[1] + (*vc->zoom_origin)[1] * (r[3] - r[1])};
  if (v.anchor_pivot) pivot = {map_x((*v.anchor_pivot)[0]) - ip.offset[0] * k, map_y((*v.anchor_pivot)[1]) - ip.offset[1] * k};
  v.scale_origin = pivot;
  const bool own_scaled = !v.own_unit;
  if (own_scaled) {
    const float o = v.own_scale;
    r = {pivot[0] + (r[0] - pivot[0]) * o, pivot[1] + (r[1] - pivot[1]) * o, pivot[0] + (r[2] - pivot[0]) * o,
         pivot[1] + (r[3] - pivot[1]) * o};
  }
  v.box_pt = r;
  const Rect4 painted{q64(r[0] * s), q64(r[1] * s), q64(r[2] * s), q64(r[3] * s)};
  const Rect4 reference =
      own_scaled ? Rect4{q64(unscaled[0] * s), q64(unscaled[1] * s), q64(unscaled[2] * s), q64(unscaled[3] * s)}
                 : painted;
  const pixel_snap::Point origin{ip.origin[0] * s, ip.origin[1] * s};
  const float bleed = ip.blur_reach + 2;
  const float angle = v.shown->rotation;
  const bool has_turn = std::isfinite(angle) && std::isnormal(angle) && std::fabs(angle) > 1e-6f;
  const auto* own = cold_of(n);
  bool snapping = !ip.snap_off && !(own && own->unsnapped) && !has_turn;
  if (snapping && !ip.in_cached) {
    const Rect4 grown{painted[0] - bleed, painted[1] - bleed, painted[2] + bleed, painted[3] + bleed};
    snapping = !empty(meet(grown, ip.clip));
  }
  const pixel_snap::Payload* inherit = parent_ip.snap.payload ? &*parent_ip.snap.payload : nullptr;
  Rect4 placed = painted;
  ip.snap.payload.reset();
  if (snapping) {
    // A scaled node composites its subtree as one layer that settles onto the grid.
    if (own_scaled) ip.snap.layer = core_.paint.glides.layer(n.id, {painted, reference}, origin, ip.in_cached);
    pixel_snap::Result res;
    if (const auto rest = core_.scene.rest_at(v.slot)) {
      pixel_snap::Motion m;
      m.target = {q64(map_x(rest->x) * s), q64(map_y(rest->y) * s), q64(map_x(rest->x + rest->width) * s),
                  q64(map_y(rest->y + rest->height) * s)};
      for (int e = 0; e < 4; ++e) m.offsets[e] = reference[e] - m.target[e];
      m.tag = 1;
      res = core_.paint.glides.snapped(n.id, &m, {painted, reference}, origin, ip.snap.layer, inherit, ip.scale);
    } else if (own_scaled) {
      res = core_.paint.glides.snapped(n.id, nullptr, {painted, reference}, origin, ip.snap.layer, inherit, ip.scale);
    } else {
      res = core_.paint.glides.at_rest(n.id, painted, origin, inherit);
    }
    placed = res.drawn;
    ip.snap.payload = res.payload;
  }
  Rect4 box{placed[0], placed[1], std::max(placed[2] - placed[0], 0.0f), std::max(placed[3] - placed[1], 0.0f)};
  if (own && own->hairline) hairline(box, v.hairline);
  v.placed = box;
  // Turn.
  std::optional<turn::Turn> composed;
  if (has_turn) {
    turn::TurnSpec spec;
    spec.box = edges_of(box);
    spec.clip = ip.clip;
    spec.pivot = {box[0] + box[2] * 0.5f, box[1] + box[3] * 0.5f};
    auto [t, index] = turn::compose_turn(core_.paint.turns, ip.turn, true, spec, angle);
    composed = t;
    ip.turn = index;
    v.turned = true;
  }
  mask(v);
  const Rect4 bounds = composed ? composed->bbox(edges_of(box)) : edges_of(box);
  core_.paint.drawn[v.index] = {bounds[0] / s, bounds[1] / s, (bounds[2] - bounds[0]) / s,
                                (bounds[3] - bounds[1]) / s};
  const Rect4 grown{bounds[0] - bleed, bounds[1] - bleed, bounds[2] + bleed, bounds[3] + bleed};
  v.visible = !empty(ip.clip) && !empty(meet(grown, ip.clip)) ;
  // A zero-size box still meets a clip it lies in.
  if (!v.visible && !empty(ip.clip)) v.visible = grown[0] <= ip.clip[2] && grown[2] >= ip.clip[0] &&
                                                 grown[1] <= ip.clip[3] && grown[3] >= ip.clip[1];
  tables_.visible[v.index] = v.visible ? 1 : 0;
  if (v.loop) loop_liveness(v, composed ? &*composed : nullptr, k);
  if (own && own->cache_layer) cache_candidate(v, composed ? &*composed : nullptr, bleed);
  return true;
}

// 10. Whether a node flagged as a cached layer caches its subtree this frame: not while it
// animates, is scaled afresh or reaches past what a texture holds.
void Walker::cache_candidate(Visit& v, const turn::Turn* composed, float bleed) {
  auto& p = core_.paint;
  const types::Node& n = *v.node;
  const auto& L = p.liveness;
  const bool animating = v.index < L.animating.size() && L.animating[v.index] != 0;
  bool spoiled = false;
  if (const auto it = p.caches.find(n.id); it != p.caches.end()) {
    if (animating) it->second.valid = 0;
    spoiled = cache_layer::spoiled_by_scale(it->second, v.pixel_scale, core_.commit.store_generation, core_.clock);
    if (spoiled) p.scale_changed_lately = true;
  }
  // One cached layer records at a time: one inside another paints as an ordinary node.
  if (v.fit.present || v.ip.suppressed || v.ip.in_cached || p.recording || animating || spoiled) return;
  if (!(v.opacity > NOTHING_OPACITY) || !(v.placed[2] > 0 && v.placed[3] > 0)) return;
  const float m = cache_layer::cache_margin(cold_of(n)->shadows, v.pixel_scale);
  Rect4 b = edges_of(v.placed);
  b = {b[0] - m, b[1] - m, b[2] + m, b[3] + m};
  if (composed) b = composed->bbox(b);
  v.cached = cache_layer::fits_cache(b, v.ip.clip, bleed);
}

// A cached layer opened: decides whether the renderer's texture stands in for the subtree.
void Walker::open_cached(Visit& v) {
  auto& p = core_.paint;
  const types::Node& n = *v.node;
  ScopeEntry& scope = p.scopes.back();
  scope.cached = true;
  const auto& L = p.liveness;
  const auto it = p.caches.find(n.id);
  cache_layer::Opening o;
  o.entry = it != p.caches.end() ? &it->second : nullptr;
  if (o.entry) {
    const auto held = p.cached_content.find(n.id);
    o.texture = held != p.cached_content.end() && held->second == o.entry->hash;
  }
  o.key = cache_layer::content_key(L.interaction[v.index], L.salt, v.inherited_hover);
  o.pending = L.pending[v.index] != 0;
  o.pixel_scale = v.pixel_scale;
  o.device_scale = core_.scale;
  o.settle = p.settle_scales;
  o.own_scale_moving = v.ip.scale_state == 2;
  o.generation = core_.commit.store_generation;
  o.now = core_.clock;
  const auto r = cache_layer::reuse(o);
  if (r.scale_changed_lately) p.scale_changed_lately = true;
  cache_layer::LayerRecord record;
  record.elided = r.elided;
  record.count = r.elided ? o.entry->count : 0;
  record.scale = r.state;
  record.node = v.index;
  record.id = n.id;
  record.opener = scope.opener;
  record.box = v.placed;
  record.key = o.key;
  record.pixel_scale = v.pixel_scale;
  record.device_scale = core_.scale;
  p.recording = record;
  v.ip.in_cached = true;
  if (r.elided) {
    v.elided = true;
    v.ip.suppressed = true;
  }
}

// A layer always covers the surfaces composited inside it.
void Walker::cover_surface(const Visit& v) {
  const Rect4 b = edges_of(v.placed);
  const Rect4& c = v.ip.clip;
  for (const ScopeEntry& e : core_.paint.scopes) {
    Instance& o = core_.instances[e.opener];
    const Rect4 r = edges_of(o.rect);
    const Rect4 g{std::min(r[0], std::max(b[0], c[0])), std::min(r[1], std::max(b[1], c[1])),
                  std::max(r[2], std::min(b[2], c[2])), std::max(r[3], std::min(b[3], c[3]))};
    o.rect = {g[0], g[1], g[2] - g[0], g[3] - g[1]};
  }
}

// 9. A visible loop keeps frames coming while it runs, and wakes the window for its delayed
// start. Visible is judged without the displacement the loop itself gives the node.
void Walker::loop_liveness(const Visit& v, const turn::Turn* composed, float parent_scale) {
  if (core_.frame.live.state == motion::live_latch::HIDDEN || core_.reduced_motion) return;
  if (!(v.opacity_bare >= 1.0f / 255)) return;
  const types::Node& n = *v.node;
  Rect4 b = edges_of(v.placed);
  if (loop_moves(v.loop->spec))
    if (const auto off = core_.scene.store().get<dovu_diradi::value::Vec2>(n.id, dovu_diradi::scene::prop::OFFSET)) {
      const float k = core_.scale * parent_scale;
      b = {b[0] - off->x * k, b[1] - off->y * k, b[2] - off->x * k, b[3] - off->y * k};
    }
  const float reach = v.ip.blur_reach;
  b = {b[0] - reach, b[1] - reach, b[2] + reach, b[3] + reach};
  if (composed) b = composed->bbox(b);
  const Rect4& c = v.ip.clip;
  if (!(b[2] >= c[0] && b[0] <= c[2] && b[3] >= c[1] && b[1] <= c[3])) return;
  const double t = core_.time_scale;
  const double c_scale = core_.scene.store().node_time_scale(n.id);
  if (!(t > 0 && c_scale > 0)) return;
  auto& p = core_.paint;
  p.loop_frames = p.loop_frames || v.loop->active(v.loop_time);
  if (v.loop->pending_start(v.loop_time)) {
    const double at_motion = core_.motion_clock + (v.loop->start - v.loop_time) / c_scale;
    const double at_wall = core_.clock + (at_motion - core_.motion_clock) / t;
    if (!core_.next_wake || at_wall < core_.next_wake->first) core_.next_wake = std::pair{at_wall, at_motion};
    p.wake_set = true;
  }
}

}  // namespace veda::runtime::paint::walker
