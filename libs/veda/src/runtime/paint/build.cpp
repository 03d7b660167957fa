// The paint build: one pass over the committed tree in painter's order that emits the frame's
// instance list. Frame setup, preparation passes, the walk (its steps in walker_*.cpp) and the
// steps after it.
#include "walker.hpp"

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/slots.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/turn.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/sticky.hpp>
#include <base/panic.hpp>
#include <dudo_veru/text_edit.hpp>
#include <fmt/format.h>
#include <rivi_rodu/paragraphs.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_media/native_surface.hpp>
#include <veda_media/video/shared.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veda::runtime::paint {

void build::FrameTables::reset(std::size_t count) {
  // Every visit writes its node's record before any child reads it.
  inherited.resize(count);
  scale.assign(count, 1.0f);
  flags.assign(count, 0);
  visible.assign(count, 0);
  row_offset.assign(count, 0.0f);
  row_extent.assign(count, -1.0f);
  growth.assign(count, -1.0f);
  translucent.assign(count, 0);
  ends.assign(count, 0);
  stuck.assign(count, 0.0f);
  ends_for = {};
  rows_written = false;
}

bool build::FrameTables::reset_kept(std::size_t count, const types::TreeStamp& tree) {
  inherited.resize(count);
  scale.assign(count, 1.0f);
  flags.assign(count, 0);
  visible.assign(count, 0);
  if (rows_written || row_offset.size() != count || row_extent.size() != count || growth.size() != count ||
      translucent.size() != count || stuck.size() != count) {
    row_offset.assign(count, 0.0f);
    row_extent.assign(count, -1.0f);
    growth.assign(count, -1.0f);
    translucent.assign(count, 0);
    stuck.assign(count, 0.0f);
    rows_written = false;
  }
  if (ends_for == tree && ends.size() == count) return true;
  ends.assign(count, 0);
  ends_for = {};
  return false;
}

float build::snap_to_content(float near, float far, float content, float device_scale) {
  if (!(content > 0)) return far;
  const float whole = std::round(content);
  return std::fabs((far - near) - whole) * device_scale < 1.0f / 32 ? near + whole : far;
}

build::ContentFit build::content_fit(std::array<float, 2> box, std::array<float, 2> content, bool keep_natural) {
  if (!(content[0] > 0) || !(content[1] > 0)) return {};
  if (keep_natural) return {true, 1, 0, (box[1] - content[1]) * 0.5f};
  const float k = std::max({box[0] / content[0], box[1] / content[1], 0.001f});
  return {true, k, (box[0] - content[0] * k) * 0.5f, (box[1] - content[1] * k) * 0.5f};
}

namespace walk {

bool on_path(std::string_view ancestor, std::string_view path) {
  return path.starts_with(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

bool focus_shown(const RuntimeCore& core) {
  const auto& f = core.keyboard.focus;
  return f.focus.focused && f.keyboard_visible;
}

std::optional<std::string_view> focused_path(const RuntimeCore& core) {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  return std::string_view(*f.path);
}

std::array<std::uint32_t, 4> fade_words(const Rect4& fades, const Rect4& edges, const Rect4& clip) {
  std::uint32_t bits = 0;
  for (const float f : fades) bits |= std::bit_cast<std::uint32_t>(f);
  if (bits == 0) return {};
  return render::instance::pack_fade(fades, edges, clip);
}

void Tracks::gather(const dovu_diradi::store::AnimationStore& s, types::NodeId id) {
  store = &s;
  present = 0;
  for (std::uint32_t t = s.first_track_of(id); t != dovu_diradi::store::NO_LINK; t = s.meta(t).next_of_node) {
    const auto& m = s.meta(t);
    if (!m.alive || m.prop < FIRST || m.prop >= FIRST + COUNT) continue;
    const unsigned k = m.prop - FIRST;  // a property has one track at most
    present |= 1u << k;
    slot[k] = t;
  }
}

std::span<const float> Tracks::lanes(std::uint16_t prop) const {
  if (!has(prop)) return {};
  return store->current(slot[prop - FIRST]);
}

zevo_zovi::Color Tracks::color(std::uint16_t prop, zevo_zovi::Color fallback) const {
  if (!has(prop)) return fallback;
  const std::uint32_t t = slot[prop - FIRST];
  store->check_lanes(t, dovu_diradi::value::Animatable<zevo_zovi::Color>::LANES);
  return dovu_diradi::value::Animatable<zevo_zovi::Color>::read_lanes(store->current(t));
}

std::optional<float> Tracks::number(std::uint16_t prop) const {
  if (!has(prop)) return std::nullopt;
  const std::uint32_t t = slot[prop - FIRST];
  store->check_lanes(t, 1);
  return store->current(t)[0];
}

bool Tracks::animating(std::uint16_t prop) const { return has(prop) && store->is_active(slot[prop - FIRST]); }

}  // namespace walk

}  // namespace veda::runtime::paint

namespace veda::runtime::paint::walker {

void Walker::run() {
  auto& p = core_.paint;
  p.scopes.clear();
  const auto& order = p.order;
  if (order.size() != nodes_.size()) {
    const bool landing = !core_.motion.landing.empty();
    for (std::size_t i = 0; i < nodes_.size();) {
      if (landing && detached(i)) close_all();
      i = visit(i);
    }
  } else {
    // Nodes painted out of their place leave every scope of the place they came from.
    for (const std::size_t i : order) {
      if (detached(i)) close_all();
      visit(i);
    }
  }
  keep_close(std::nullopt);
  walk::slide_close(core_);
  close_all();
  keep_end();
}

bool Walker::detached(std::size_t i) const {
  const auto& n = nodes_[i];
  const auto* vc = cold_of(n);
  if (vc && vc->raise) return true;
  const auto& landing = core_.motion.landing;
  if (std::any_of(landing.begin(), landing.end(), [&](const auto& l) { return l.first == n.id; })) return true;
  const auto& up = core_.paint.anchor_raised;
  return std::binary_search(up.begin(), up.end(), i);
}

void Walker::close_top() {
  auto& p = core_.paint;
  auto& scopes = p.scopes;
  const ScopeEntry e = scopes.back();
  scopes.pop_back();
  if (e.cached && p.recording) {
    const auto record = *p.recording;
    p.recording.reset();
    p.close_cached_layer(core_.instances, p.spring_ids, p.gpu_springs, record, core_.surfaces, e.surfaces, p.elided,
                         core_.commit.store_generation, std::nullopt);
    ++p.cached_layer_count;
    return;
  }
  render::instance::end_layer(core_.instances, core_.surfaces, core_.paint.spring_ids, e.opener, e.surfaces);
}

void Walker::close_all() {
  while (!core_.paint.scopes.empty()) close_top();
}

void Walker::open_scope(std::size_t owner, const Rect4& box_xywh, const Rect4& clip, const Rect4* radii,
                      const Rect4& fades, const Rect4& edges, float alpha, float plus, float blur) {
  Instance o;
  o.rect = box_xywh;
  o.fill = {0, 0, 0, alpha};
  o.params = {plus, 8, blur, 0};
  o.clip = clip;
  o.fade = walk::fade_words(fades, edges, clip);
  o.fade[3] = radii ? render::instance::pack_clip_radii(clip, *radii) : 0;
  core_.paint.scopes.push_back(ScopeEntry{owner, core_.instances.size(), core_.surfaces.size(), false});
  core_.instances.push_back(o);
}

void Walker::write_record(std::size_t i, const Visit* v) {
  auto& record = core_.paint.records[i];
  auto& drawn = core_.paint.drawn[i];
  if (!v) {
    record = {};
    drawn = {};
    return;
  }
  record.window_origin = {v->box_pt[0], v->box_pt[1]};
  record.layout_origin = {nodes_[i].rect[0], nodes_[i].rect[1]};
  record.scale = v->ip.scale;
  record.opacity = v->opacity;
  record.drawn = true;
  record.content_offset = {v->content_shift[0], v->content_shift[1]};
}

// Visits the node at `i`; answers the next position (past its subtree when it was copied).
std::size_t Walker::visit(std::size_t i) {
  const auto& k = core_.paint.keep;
  carrying_ = k.in_place && k.keepable[i] != 0;
  copied_ = false;
  const std::size_t next = visit_node(i);
  if (carrying_ && !copied_) {
    tables_.inherited[i] = carry_ip_;
    if (k.recording) core_.paint.keep.presented[i] = carry_shown_ ? *carry_shown_ : dovu_diradi::scene::Presented{};
  }
  carrying_ = false;
  return next;
}

std::size_t Walker::visit_node(std::size_t i) {
  const types::Node& n = nodes_[i];
  const auto parent = parent_of(i);
  keep_close(parent);
  keep_open(i);
  // 4. Scopes whose owner the node is not under end here.
  while (!core_.paint.scopes.empty() && !is_ancestor(core_.paint.scopes.back().owner, i)) close_top();
  // 5.
  walk::slide_reached(core_, i);
  // 7. Presence.
  const auto* shown = core_.scene.presented_near(n.id, slot_hint_);
  const std::uint32_t slot = slot_hint_ - 1;  // the hint moved past the node's slot
  keep_shown(i, shown);
  // 8. The inherited record, copied once into the node's own entry; the visit works on it.
  InheritedPaint& ip = carrying_ ? carry_ip_ : tables_.inherited[i];
  static const InheritedPaint root_record{};
  const InheritedPaint& parent_ip = parent ? tables_.inherited[*parent] : root_record;
  ip = parent_ip;
  if (!parent && core_.host.content_offset) ip.offset[1] -= *core_.host.content_offset;
  // A header whose parent fades content below it is drawn under the parent's own top edge.
  if (const auto& cut = core_.paint.fade_edges; parent && *parent + 1 == i && !cut.empty()) {
    const auto f = std::find_if(cut.rbegin(), cut.rend(), [&](const auto& e) { return e.node == *parent; });
    if (f != cut.rend()) {
      ip.clip[1] = f->clip_top;
      ip.fades[1] = f->fade;
      ip.fade_edges[1] = f->fade_edge;
    }
  }
  if (carrying_) carry_shown_ = shown;
  else if (core_.paint.keep.recording) core_.paint.keep.presented[i] = shown ? *shown : dovu_diradi::scene::Presented{};
  if (!shown || ip.hidden) {
    write_record(i, nullptr);
    core_.hit.clips[i] = {};
    keep_painted(i, false);
    return i + 1;
  }
  Visit v(ip);
  v.index = i;
  v.slot = slot;
  v.node = &n;
  v.shown = shown;
  v.srgb = core_.paint.encode != 0;
  // Most nodes have no track at all, which the scene knows without the store's map.
  if (core_.scene.bare_at(slot)) {
    v.tracks.store = &core_.scene.store();
    v.tracks.present = 0;
  } else {
    v.tracks.gather(core_.scene.store(), n.id);
  }
  // 9. The first child takes the factor its parent left for it.
  if (parent && *parent + 1 == i && ip.pending < 1) {
    ip.alpha_a *= ip.pending;
    ip.alpha_l *= ip.pending;
  }
  ip.pending = 1;
  // An element that fades in as its parent sticks; without sticking tracked it just shows.
  if (const auto* spec = n.cold.present() && n.cold->rare.sticky ? &*n.cold->rare.sticky : nullptr;
      spec && spec->fade_in > 0 && parent && core_.paint.track_scroll_frames) {
    const float f = std::clamp(std::fabs(tables_.stuck[*parent]) / spec->fade_in, 0.0f, 1.0f);
    ip.alpha_a *= f;
    ip.alpha_l *= f;
  }
  v.inherited_hover = ip.hover;
  ip.origin[1] += tables_.row_offset[i];
  ip.offset[1] += tables_.row_offset[i];
  // 10.
  if (!anchored(v)) {
    write_record(i, nullptr);
    tables_.flags[i] = 0;
    core_.hit.clips[i] = {};
    keep_painted(i, false);
    return i + 1;
  }
  // 11.
  stick(v);
  if (const auto& landing = core_.motion.landing; !landing.empty())
    v.flying = std::any_of(landing.begin(), landing.end(), [&](const auto& l) { return l.first == n.id; });
  // 13. A flying node starts afresh: clipped only where the screen clips it, at its own
  // zoom, without what its old ancestors handed down.
  if (v.flying) {
    const input::hit::NodeClip* up = parent ? &core_.hit.clips[*parent] : nullptr;
    ip.clip = up && up->turn == 0 && up->screen_clip ? *up->screen_clip : UNBOUNDED;
    ip.fades = {};
    ip.fade_edges = UNBOUNDED;
    ip.rounded = false;
    ip.alpha_a = ip.alpha_l = 1;
    ip.scale = 1;  // its own scale brings its zoom in
    ip.shift = {};
    ip.scale_state = 0;
    ip.blur = ip.blur_reach = 0;
    ip.snap.layer = 0;
    ip.parent_motion = 0;
    ip.turn = 0;
  }
  // 12. A subtree that is as it was is copied from last frame.
  if (keep_copy(i, ip)) return tables_.ends[i];
  // 14.
  opacity_and_scale(v);
  // 15.
  const Rect4 radii_pt = corner_radii(n);
  v.continuous = radii_pt[0] < 0 || radii_pt[1] < 0 || radii_pt[2] < 0 || radii_pt[3] < 0;
  place(v, parent_ip);
  if (walk::hover_group(n)) ip.hover_box = v.box_pt;
  for (int k = 0; k < 4; ++k) v.radii[k] = (v.continuous ? -1.0f : 1.0f) * std::fabs(radii_pt[k]) * v.pixel_scale;
  const auto* vc = cold_of(n);
  if (vc && vc->effect_tag != 0) ip.effect_tag = vc->effect_tag;
  const auto& scroll_states = core_.scroll.states;
  clips(v, !scroll_states.empty() && scroll_states.contains(n.id));
  backdrop(v);
  own_layer(v);
  hit_clip(v, parent);
  v.drawn = v.opacity > NOTHING_OPACITY && v.alpha > NOTHING_OPACITY && !ip.suppressed && v.visible;
  v.first = core_.instances.size();
  v.surfaces = core_.surfaces.size();
  if (v.drawn && vc && vc->video && !core_.paint.scopes.empty()) cover_surface(v);
  if (v.drawn) {
    tables_.flags[i] |= build::node_flag::DRAWN;
    // 16. Box, then the effect slot.
    walk::paint_box(core_, v);
    effect(v);
    // 17. Rings.
    walk::paint_ring(core_, v);
    // 18. Content, then the finishing of every own instance.
    content(v);
  } else if (vc && vc->video) {
    // Frames that reach a hidden video still change the frame's signature.
    core_.paint.frame_video_signature = veda_media::video::fold_unpulled(core_.paint.frame_video_signature, *vc->video);
  }
  finish(v);
  hit_lists(v, parent);
  if (v.backdrop) ++core_.paint.backdrop_blurs;
  // 19.
  growth_clip(v);
  scroll_content(v);
  zoom_children(v, parent_ip);
  fade_below_headers(v);
  // 20. The record for the children.
  ip.alpha_a = v.opacity;
  ip.alpha_l = v.own_layer ? 1.0f : v.alpha;
  ip.pending = v.push;
  ip.alpha_b = v.push * v.hover_full;
  write_record(i, &v);
  walk::slide_opens(core_, v, parent_ip);
  // 22. Whether this paint may be copied next frame.
  const bool moves = !v.own_unit || core_.scene.rest_at(v.slot).has_value();
  keep_painted(i, !v.flying && !v.fit.present && !ip.in_cached && !ip.suppressed && ip.snap.layer == 0 && !moves);
  return i + 1;
}

}  // namespace veda::runtime::paint::walker

namespace veda::runtime {

namespace {

constexpr std::uint64_t BAND_SWEEP_FRAMES = 64;

// Subtree ends (over `t.ends`, zeroed), for the scope closing of the walk, every node's id, and
// in the same pass whether any node caches a layer, stacks or sticks.
void scan_tree(const std::vector<types::Node>& nodes, paint::build::FrameTables& t, std::vector<NodeId>& ids) {
  const std::size_t count = nodes.size();
  t.any_cache_layer = t.any_sticky = t.any_stacked = false;
  ids.resize(count);
  for (std::size_t i = count; i-- > 0;) {
    const auto& n = nodes[i];
    ids[i] = n.id;
    auto& end = t.ends[i];
    end = std::max(end, i + 1);
    if (const auto parent = n.parent; parent && *parent < i) t.ends[*parent] = std::max(t.ends[*parent], end);
    if (n.visual.cold.present() && n.visual.cold->cache_layer) t.any_cache_layer = true;
    if (n.visual.cold.present() && (n.visual.cold->z != 0 || n.visual.cold->raise)) t.any_stacked = true;
    if (n.cold.present() && n.cold->rare.sticky) t.any_sticky = true;
  }
}

}  // namespace

bool RuntimeCore::build(driver::AppDriver& app) {
  auto& p = paint;
  const auto& nodes = tree.nodes;
  const std::size_t count = nodes.size();
  // Frame setup: last frame's list becomes the spare, the current one is refilled in place.
  std::swap(instances, p.previous);
  instances.clear();
  instances.reserve(p.previous.size());
  // The band glyph cache is keyed by node and layout ids that a new page never reuses: what
  // no paint drew for 64 frames goes, looked over every 64th frame as the grid rows are.
  if ((p.frame++ & 63) == 63)
    std::erase_if(p.content.bands, [&](const auto& kv) { return p.frame - kv.second.frame >= BAND_SWEEP_FRAMES; });
  p.list_taken = nullptr;
  const std::size_t list_before = p.previous.size();
  if (text) {
    std::uint32_t pinned = 0;
    for (const auto& flight : motion.text_flights)
      for (const auto& inst : flight.glyphs)
        if (inst.kind() == render::instance::Kind::Glyph)
          pinned |= 1u << std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(inst.params[2], 0.0f)), 31);
    text->begin_frame_pinned(pinned);
  }
  // Last frame's lists and tables become paint keep's copy source.
  auto& k = p.keep;
  k.cycles.begin(commit.commits);
  std::swap(p.spring_ids, k.spring_ids);
  std::swap(k.touches, k.last_touches);
  std::swap(p.tables.inherited, k.last.inherited);
  std::swap(p.tables.scale, k.last.scale);
  std::swap(p.tables.flags, k.last.flags);
  std::swap(p.tables.visible, k.last.visible);
  std::swap(p.drawn, k.last.drawn);
  std::swap(hit.clips, k.last.clips);
  std::swap(p.records, p.last_records);
  std::swap(k.presented, k.last.presented);
  p.spring_ids.clear();
  surfaces.clear();
  materials.clear();
  p.frame_video_signature = 0;
  p.video_wants_frame = false;
  p.stale = false;
  p.recording.reset();
  p.elided = 0;
  p.cached_layer_count = 0;
  p.loop_frames = false;
  p.scale_changed_lately = false;
  p.backdrop_blurs = 0;
  p.wake_set = false;
  p.step_period.reset();
  paint::walk::slides_begin(p);
  p.turns.clear();
  p.fade_edges.clear();
  hit.turns.clear();
  hit.clips.resize(count);  // every visit writes its node's entry
  hit.targets.clear();
  hit.gesture_starts.clear();
  hit.input_regions.clear();
  hit.help_targets.clear();
  hit.default_help.reset();
  hit.drop_zones.clear();
  p.content.ime = {};
  p.content.selections.clear();
  for (const auto& [node, start, end] : selection_ranges())
    p.content.selections.push_back({node, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
  p.content.glyphs = 0;
  p.content.zooming = false;
  p.content.icon_slots.clear();
  // A removed element's icons start again should it come back; an exiting one keeps them.
  std::erase_if(p.content.icon_clocks, [&](const auto& clock) { return !tree.index.get(clock.first.first); });
  p.content.icon_live = p.content.icon_frames = p.content.icon_owed = false;
  p.content.image_frames = false;
  p.content.icon_deadline.reset();
  const types::TreeStamp stamp = tree_stamp();
  // A commit that kept the tree's shape leaves the subtree ends as they were: only the listed
  // nodes' ids are taken again, and the tally answers the rest of the pass.
  const auto& changed = commit.changed;
  const auto& facts = tree_facts;
  const bool ends_follow = !(p.tables.ends_for == stamp) && changed.same_shape &&
                           p.tables.ends_for.commits == changed.from_commits &&
                           p.tables.ends_for.generation == changed.from_generation &&
                           p.tables.ends_for.size == count && p.tables.ends.size() == count &&
                           p.painted_ids.size() == count && changed.to_commits == commit.commits &&
                           changed.to_generation == tree.generation && facts.tally_commits == commit.commits &&
                           facts.tally_generation == tree.generation && facts.tally_size == count &&
                           std::all_of(changed.nodes.begin(), changed.nodes.end(),
                                       [&](std::uint32_t i) { return i < count; });
  if (ends_follow) {
    auto& t = p.tables;
    for (const std::uint32_t i : changed.nodes) p.painted_ids[i] = nodes[i].id;
    t.any_cache_layer = commit::prune::tallied(facts, commit::prune::share::CACHE_LAYER);
    t.any_stacked = commit::prune::tallied(facts, commit::prune::share::STACKED);
    t.any_sticky = commit::prune::tallied(facts, commit::prune::share::STICKY_ANY);
    t.ends_for = stamp;
  }
  const bool same_tree = p.tables.reset_kept(count, stamp);
#ifndef NDEBUG
  if (ends_follow) {
    paint::build::FrameTables whole;
    whole.ends.assign(count, 0);
    std::vector<NodeId> ids;
    scan_tree(nodes, whole, ids);
    const auto& t = p.tables;
    if (ids != p.painted_ids) base::panic("paint: a node the changed list missed has another id");
    if (whole.ends != t.ends || whole.any_cache_layer != t.any_cache_layer || whole.any_stacked != t.any_stacked ||
        whole.any_sticky != t.any_sticky)
      base::panic("paint: the subtree ends a kept shape carried differ from the tree's");
  }
#endif
  p.records.resize(count);
  p.drawn.resize(count);
  k.presented.resize(count);
  // The subtree ends, ids and flags stand while the node list does.
  if (!same_tree) {
    scan_tree(nodes, p.tables, p.painted_ids);
    p.tables.ends_for = stamp;
  }
  p.cache_layers = p.tables.any_cache_layer;
  p.track_scroll_frames = p.tables.any_sticky;
  // Preparation: cached-layer liveness, the window ring, then the glides' frame.
  if (!scroll.sticky.empty()) p.track_scroll_frames = true;
  paint::walk::cache_liveness(*this);
  // Without a stacking key, a sticky element, a raise or a landing flight the walk keeps tree
  // order.
  if (p.tables.any_stacked || p.tables.any_sticky || !motion.landing.empty()) {
    p.update_layer_paint_order(tree, motion.landing, {});
  } else {
    p.order.clear();
    p.anchor_raised.clear();
  }
  paint::walk::row_motion(*this);
  paint::walk::decide_window_ring(*this);
  paint::walk::keep_begin(*this);
  p.glides.begin_frame({viewport[0] * scale, viewport[1] * scale}, clock);

  paint::walker::Walker(*this).run();
  paint::walk::end_loop_record(*this);
  // The hit lists as the walk left them, for the next frame's copies: what reads them after
  // the paint may rewrite them.
  if (k.recording) {
    // The walk only appends to the lists: one that began as a whole copy of its source and
    // kept that length is the source as it stands.
    const bool whole = std::exchange(k.lists_whole, false);
    if (!whole || hit.targets.size() != k.targets.size()) k.targets.assign(hit.targets.begin(), hit.targets.end());
    if (!whole || hit.gesture_starts.size() != k.gestures.size())
      k.gestures.assign(hit.gesture_starts.begin(), hit.gesture_starts.end());
    if (!whole || hit.input_regions.size() != k.regions.size())
      k.regions.assign(hit.input_regions.begin(), hit.input_regions.end());
    k.help.assign(hit.help_targets.begin(), hit.help_targets.end());
    k.drops.assign(hit.drop_zones.begin(), hit.drop_zones.end());
  }

  // After the walk.
  // 1. Remembered placements of nodes that left the tree go.
  if (!p.placements.empty())
    std::erase_if(p.placements, [&](const auto& e) { return !tree.index.get(e.first).has_value(); });
  // 6. Every scope still open is closed (the walker did).
  // 7. Hover against the new hit lists.
  const std::size_t queued = frame.actions.size();
  const auto& at = pointer.pointer;
  const bool over = at && (*at)[0] >= 0 && (*at)[1] >= 0 && (*at)[0] < viewport[0] && (*at)[1] < viewport[1];
  std::uint8_t hold = 2;
  if (over) hold = refresh_hover((*at)[0], (*at)[1]) ? 1 : 0;
  // 8. The tooltip, over everything the walk drew.
  paint_help(hold);
  // The list as this paint leaves it: the tip only follows what the records describe.
  k.walked_data = instances.data();
  k.walked_size = instances.size();
  // The list is the last one as it stood only when the walk took it back and nothing followed.
  if (p.list_taken == instances.data() && instances.size() == list_before) {
    p.list_kept = p.frame;
  } else {
    ++p.list_generation;
    p.list_kept = 0;
  }
  // 9. The painted flag.
  p.scopes.clear();
  p.painted = true;
  // 10. Rows mounted with an enter motion that no one can see enter at once.
  std::vector<NodeId> unseen;
  for (auto& [list_path, list] : commit.virtual_lists) {
    if (list.mounted_keys.empty()) continue;
    for (const auto& key : list.mounted_keys) {
      const auto at = tree.index_of_path(commit::path::node_path(list_path, key, 0));
      if (!at || *at >= p.drawn.size() || !p.records[*at].drawn) continue;
      const auto& d = p.drawn[*at];
      const auto parent = nodes[*at].parent;
      std::array<float, 4> clip =
          parent && *parent < count ? p.tables.inherited[*parent].clip : render::instance::UNBOUNDED;
      for (float& c : clip) c /= scale;
      const bool across = std::min({d.x + d.width, clip[2], viewport[0]}) > std::max({d.x, clip[0], 0.0f});
      const bool down = std::min({d.y + d.height, clip[3], viewport[1]}) > std::max({d.y, clip[1], 0.0f});
      if (!(across && down)) unseen.push_back(nodes[*at].id);
    }
    list.mounted_keys.clear();
  }
  for (const NodeId id : unseen) scene.enter_now(id);
  // 11. Painted ids, unless the pass over the nodes above wrote them.
  if (p.painted_ids.size() != count) {
    p.painted_ids.clear();
    for (const auto& n : nodes) p.painted_ids.push_back(n.id);
  }
  // 12. Video: a new frame of a shown video makes the window stale.
  if (p.frame_video_signature != p.video_signature) {
    p.video_signature = p.frame_video_signature;
    p.stale = true;
    p.video_wants_frame = true;
  }
  // 13. Every instance has a spring id while GPU springs are in use.
  if (p.gpu_springs && p.spring_ids.size() < instances.size()) p.spring_ids.resize(instances.size(), 0);
  // 14. The cached-layer count was kept as the layers closed.
  if (!nodes.empty() && tree.rows_drawn == 0) tree.rows_drawn = 1;
  // 15. Interaction.
  const bool interaction = (over || keyboard.focus.keyboard_visible) && update_interaction(hold);
  // 18. More frames are wanted when hover or interaction queued actions; the host's or the
  // fixture's after-paint step may want one too.
  const bool wanted = frame.actions.size() > queued || interaction;
  const bool painter_wants = painter ? painter(*this, app) : false;
  return wanted || painter_wants;
}

}  // namespace veda::runtime
