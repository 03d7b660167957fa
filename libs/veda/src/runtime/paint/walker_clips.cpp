// The clips and layers a node opens in the walk: its clip state, motion masks, backdrop and
// effect slots, and its own layer.
#include "walker.hpp"

namespace veda::runtime::paint::walker {

// A motion mask narrows the clip to the box less its insets and fades toward its edges.
void Walker::mask(Visit& v) {
  const auto& m = v.shown->mask;
  if (m.is_none()) return;
  const float ps = v.pixel_scale;
  const Rect4 b = edges_of(v.placed);
  const Rect4 rect{b[0] + m.insets[0] * ps, b[1] + m.insets[1] * ps, b[2] - m.insets[2] * ps, b[3] - m.insets[3] * ps};
  v.ip.clip = meet(v.ip.clip, rect);
  Rect4 widths;
  for (int k = 0; k < 4; ++k) widths[k] = std::clamp(m.feathers[k] * ps, -65504.0f, 65504.0f);
  soft_edges::inherit_fade(v.ip.fades, v.ip.fade_edges, rect, widths);
}

void Walker::hairline(Rect4& box, float& factor) {
  const float w = std::max(box[2], 0.0f), h = std::max(box[3], 0.0f);
  const float t = std::min(w, h);
  const float n = std::max(std::floor(t + 0.5f), 1.0f);
  const bool across = w >= h;  // a horizontal line: its top moves
  const int near = across ? 1 : 0, size = across ? 3 : 2;
  if (n >= 2) {
    box[near] += t / 4;
    box[size] = n / 2;
  } else {
    box[size] = 1;
    factor = 0.5f;
  }
}

// Step 15, clips: the clip state of the node's instances and of its children, the scopes it
// opens and its turned layer.
void Walker::clips(Visit& v, bool scrolls) {
  const types::Node& n = *v.node;
  InheritedPaint& ip = v.ip;
  const Rect4 box = edges_of(v.placed);
  const Rect4 clip_in = ip.clip;
  bool pending = ip.rounded;
  const Rect4 pending_rect = ip.rounded_rect, pending_radii = ip.rounded_radii;
  std::optional<Rect4> own_radii;
  Rect4 cur = clip_in;
  if (const auto radii = clip_radii_of(n, scrolls)) {
    const float half = 0.5f * std::min(v.placed[2], v.placed[3]);
    Rect4 rr{};
    bool round = false;
    for (int k = 0; k < 4; ++k) {
      rr[k] = std::min(std::max((*radii)[k], 0.0f) * v.pixel_scale, std::max(half, 0.0f));
      if (v.continuous && rr[k] > 0) rr[k] = -rr[k];
      round = round || rr[k] != 0;
    }
    cur = meet(box, clip_in);
    if (round) own_radii = rr;
    tables_.flags[v.index] |= build::node_flag::CLIPS;
  }
  if (pending && rounded_redundant(pending_rect, pending_radii, cur)) pending = false;
  if (own_radii && rounded_redundant(box, *own_radii, cur)) own_radii.reset();
  bool scoped = false;
  const bool play = own_radii || pending;
  const Rect4 play_rect = own_radii ? box : pending_rect;
  if (play && !inside(play_rect, cur)) {
    open_scope(v.index, v.placed, cur, nullptr, ip.fades, ip.fade_edges, 1, 0, 0);
    cur = UNBOUNDED;
    scoped = true;
  }
  bool closed_pending = false;
  if (own_radii && pending && (pending_rect != box || pending_radii != *own_radii)) {
    open_scope(v.index, v.placed, pending_rect, &pending_radii, scoped ? Rect4{} : ip.fades, ip.fade_edges, 1, 0,
               0);
    cur = UNBOUNDED;
    scoped = true;
    closed_pending = true;
  }
  if (scoped) {
    ip.fades = {};
    ip.fade_edges = UNBOUNDED;
  }
  // The node's own instances.
  v.fades = ip.fades;
  v.fade_edges = ip.fade_edges;
  if (pending && !closed_pending) {
    v.clip = scoped ? pending_rect : meet(clip_in, pending_rect);
    v.rounded = true;
    v.rounded_radii = pending_radii;
  } else {
    v.clip = scoped ? UNBOUNDED : clip_in;
    v.rounded = false;
  }
  // What the children inherit.
  const bool clips_children = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0;
  ip.clip = clips_children ? meet(box, cur) : (pending && !closed_pending ? v.clip : cur);
  if (own_radii) {
    ip.rounded = true;
    ip.rounded_rect = box;
    ip.rounded_radii = *own_radii;
  } else {
    ip.rounded = pending && !closed_pending;
  }
  // Turned layer.
  if (v.turned && !ip.suppressed) {
    const std::size_t before = core_.instances.size();
    turn::LayerPaint lp;
    lp.clip = v.clip;
    if (v.rounded) {
      lp.subtree_clip = v.clip;
      lp.clip_radii = v.rounded_radii;
    }
    const auto& t = core_.paint.turns[ip.turn - 1];
    std::vector<turn::LayerRecord> records;
    turn::open_turned_layer(core_.instances, records, n.id, ip.turn, v.placed,
                            {t.angle, t.pivot[0], t.pivot[1]}, lp);
    for (std::size_t k = before; k < core_.instances.size(); ++k)
      if (core_.instances[k].kind() == render::instance::Kind::Layer)
        core_.paint.scopes.push_back(ScopeEntry{v.index, k, core_.surfaces.size(), false});
    v.clip = UNBOUNDED;
    v.fades = {};
    v.fade_edges = UNBOUNDED;
    v.rounded = false;
    ip.clip = clips_children ? box : UNBOUNDED;
    ip.fades = {};
    ip.fade_edges = UNBOUNDED;
    ip.rounded = own_radii.has_value();
    tables_.flags[v.index] |= build::node_flag::TURNED;
  }
}

// Step 15, backdrop blur slot.
void Walker::backdrop(Visit& v) {
  const auto* vc = cold_of(*v.node);
  if (!vc || !(vc->backdrop_blur > 0) || v.ip.suppressed || !v.visible) return;
  if (core_.paint.backdrop_blurs >= 4 || !(v.opacity > NOTHING_OPACITY)) return;
  const float alpha = v.layer_alpha * v.ip.alpha_l * vc->opacity_factor;
  if (!(alpha > NOTHING_OPACITY)) return;
  slots::BlurShape shape;
  shape.rect = v.placed;
  for (int k = 0; k < 4; ++k) shape.radii[k] = std::fabs(v.radii[k]);
  shape.continuous = v.continuous;
  slots::BlurClip clip{v.clip, v.fades, v.fade_edges};
  std::optional<slots::RoundedClip> rounded;
  if (v.rounded) rounded = slots::RoundedClip{v.clip, v.rounded_radii};
  v.backdrop_radius = slots::push_backdrop_blur(core_.instances, shape, clip, rounded, vc->backdrop_blur,
                                                v.pixel_scale, std::min(alpha, 1.0f));
  v.backdrop = true;
}

// A node under a soft edge whose box reaches into a fade zone and that paints two things
// (or one and then its children) would fade each of them apart; a layer fades them as one.
bool Walker::fades_apart(const Visit& v) const {
  if (!(v.opacity > NOTHING_OPACITY) || !v.visible) return false;
  const Rect4& f = v.fades;
  if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) return false;
  Rect4 w;
  for (int k = 0; k < 4; ++k) w[k] = soft_edges::fade_length(f[k]);
  const Rect4 b = edges_of(v.placed);
  const Rect4& e = v.fade_edges;
  const Rect4& c = v.clip;
  const bool zone = (w[0] > 0 && e[0] + w[0] > b[0] && b[2] > c[0]) || (w[1] > 0 && e[1] + w[1] > b[1] && b[3] > c[1]) ||
                    (w[2] > 0 && b[2] > e[2] - w[2] && c[2] > b[0]) || (w[3] > 0 && b[3] > e[3] - w[3] && c[3] > b[1]);
  if (!zone) return false;
  const std::uint32_t own = paint::helpers::own_paints(*v.node);
  const bool child_next = v.index + 1 < nodes_.size() && nodes_[v.index + 1].parent == v.index;
  return own >= 2 || (own == 1 && child_next);
}

// The drawn box then the laid-out box, device pixels, as the text clip takes them.
std::array<float, 8> Walker::frame_box(const Visit& v) const {
  const float s = core_.scale;
  const auto& r = v.node->rect;
  return {v.placed[0], v.placed[1], v.placed[0] + v.placed[2], v.placed[1] + v.placed[3],
          r[0] * s,    r[1] * s,    r[2] * s,                  r[3] * s};
}

// A truncated or truncation-faded text that may reach past the corners of the rounded clip
// in force: its layer clips it as a whole.
bool Walker::text_leaves_rounded(const Visit& v) const {
  const types::Node& n = *v.node;
  if (!n.text || !(n.text->fade_truncate || n.elision)) return false;
  const auto tc = core_.text_clip(v.index, frame_box(v), v.clip, v.ip.scale);
  if (!tc) return true;
  const Rect4& c = tc->clip;
  if (empty(c)) return false;
  const Rect4& rr = v.ip.rounded_rect;
  return !inside(c, rr) || !helpers::inside_rounded(c, corners_of(rr), v.ip.rounded_radii);
}

// Step 15, the node's own layer.
void Walker::own_layer(Visit& v) {
  const types::Node& n = *v.node;
  InheritedPaint& ip = v.ip;
  v.alpha = clamp01(v.layer_alpha * ip.alpha_l);
  const bool single_line_input = n.input && n.input->single_line;
  const bool layer = v.cached || v.layered || (ip.rounded && text_leaves_rounded(v)) ||
                     ((v.rounded || ip.rounded) && single_line_input) || fades_apart(v);
  if (!layer || ip.suppressed) return;
  const float blur = std::clamp(v.blur * v.pixel_scale, 0.0f, 64.0f);
  const float plus = tables_.translucent[v.index] != 0 ? 1.0f : 0.0f;
  open_scope(v.index, v.placed, v.clip, v.rounded ? &v.rounded_radii : nullptr, v.fades, v.fade_edges, v.alpha,
             plus, blur);
  if (v.cached) open_cached(v);
  v.own_layer = true;
  v.alpha = 1;
  v.clip = UNBOUNDED;
  v.fades = {};
  v.fade_edges = UNBOUNDED;
  v.rounded = false;
  ip.clip = (tables_.flags[v.index] & build::node_flag::CLIPS) != 0 ? edges_of(v.placed) : UNBOUNDED;
  ip.fades = {};
  ip.fade_edges = UNBOUNDED;
  tables_.flags[v.index] |= build::node_flag::LAYERED;
}

// Step 16, the effect slot after the box.
void Walker::effect(Visit& v) {
  const auto* vc = cold_of(*v.node);
  if (!vc || vc->effect.kind == 2) return;
  const std::uint32_t tag = vc->effect_tag != 0 ? vc->effect_tag : v.ip.effect_tag;
  slots::SlotGeometry g{v.placed, v.radii, v.clip, walk::fade_words(v.fades, v.fade_edges, v.clip)};
  const auto [wrapped, at] = slots::push_effect(core_.instances, vc->effect, tag, g, v.pixel_scale, v.alpha);
  (void)wrapped;
  v.effect_slot = at;
}

}  // namespace veda::runtime::paint::walker
